// The int 21h entry: registers in, the C++ calls of dos.h, registers out.
// Failures set the carry flag with the error code in AX, as DOS does.
#include <vector>

#include "dos.h"
#include "dos_internal.h"
#include "platform/core/cpu.h"
#include "platform/core/memory.h"

namespace pc::dos {

namespace {

// Longest ASCIIZ name taken from the caller (host names may be long).
constexpr u32 kNameMax = 1024;
// The current-directory buffer of function 47h.
constexpr u32 kCurDirBuffer = 64;

std::string NameAt(u16 seg, u16 ofs) { return MemReadAsciiz(FarPtr{seg, ofs}, kNameMax); }

void Answer(Registers& r, u16 err) {
  r.set_carry(err != kOk);
  if (err != kOk) r.ax = err;
}

void Int21(Registers& r) {
  switch (r.ah()) {
    case fn::kSetDrive:
      r.set_al(SelectDrive(r.dl()));
      return;
    case fn::kGetDrive:
      r.set_al(CurrentDrive());
      return;
    case fn::kSetDta:
      SetDta(FarPtr{r.ds, r.dx});
      return;
    case fn::kSetVector:
      SetIntVec(r.al(), FarPtr{r.ds, r.dx});
      return;
    case fn::kGetDate: {
      DateTime t = GetDateTime();
      r.cx = u16(t.year);
      r.set_dh(u8(t.month));
      r.set_dl(u8(t.day));
      r.set_al(u8(t.day_of_week));
      return;
    }
    case fn::kGetTime: {
      DateTime t = GetDateTime();
      r.set_ch(u8(t.hour));
      r.set_cl(u8(t.minute));
      r.set_dh(u8(t.second));
      r.set_dl(u8(t.hundredths));
      return;
    }
    case fn::kGetDta: {
      FarPtr dta = GetDta();
      r.es = dta.seg;
      r.bx = dta.ofs;
      return;
    }
    case fn::kGetVersion:
      r.ax = Version();
      r.bx = 0;
      r.cx = 0;
      return;
    case fn::kGetVector: {
      FarPtr v = GetIntVec(r.al());
      r.es = v.seg;
      r.bx = v.ofs;
      return;
    }
    case fn::kChangeDir:
      Answer(r, ChangeDir(NameAt(r.ds, r.dx)));
      return;
    case fn::kCreate:
    case fn::kOpen: {
      u16 h = 0;
      std::string name = NameAt(r.ds, r.dx);
      u16 e = r.ah() == 0x3C ? Create(name, r.cx, h) : Open(name, r.al(), h);
      if (e == kOk) r.ax = h;
      Answer(r, e);
      return;
    }
    case fn::kClose:
      Answer(r, Close(r.bx));
      return;
    case fn::kRead: {
      std::vector<u8> buf(r.cx);
      u16 done = 0;
      u16 e = Read(r.bx, buf.data(), r.cx, done);
      if (e == kOk) {
        MemWrite(FarPtr{r.ds, r.dx}, buf.data(), done);
        r.ax = done;
      }
      Answer(r, e);
      return;
    }
    case fn::kWrite: {
      std::vector<u8> buf(r.cx);
      MemRead(FarPtr{r.ds, r.dx}, buf.data(), r.cx);
      u16 done = 0;
      u16 e = Write(r.bx, buf.data(), r.cx, done);
      if (e == kOk) r.ax = done;
      Answer(r, e);
      return;
    }
    case fn::kDelete:
      Answer(r, Delete(NameAt(r.ds, r.dx)));
      return;
    case fn::kSeek: {
      u32 pos = 0;
      u16 e = Seek(r.bx, i32((u32(r.cx) << 16) | r.dx), r.al(), pos);
      if (e == kOk) {
        r.dx = u16(pos >> 16);
        r.ax = u16(pos);
      }
      Answer(r, e);
      return;
    }
    case fn::kAttributes: {
      if (r.al() != 0x00) break;
      u16 attr = 0;
      u16 e = GetAttributes(NameAt(r.ds, r.dx), attr);
      if (e == kOk) r.cx = attr;
      Answer(r, e);
      return;
    }
    case fn::kIoctl: {
      if (r.al() != 0x00) break;
      u16 info = 0;
      u16 e = IoctlDeviceInfo(r.bx, info);
      if (e == kOk) r.dx = info;
      Answer(r, e);
      return;
    }
    case fn::kGetDir: {
      std::string dir;
      u16 e = GetCurrentDir(r.dl(), dir);
      if (e == kOk) {
        // The buffer has room for 64 bytes and no more.
        if (dir.size() > kCurDirBuffer - 1) dir.resize(kCurDirBuffer - 1);
        MemWrite(FarPtr{r.ds, r.si}, dir.c_str(), u32(dir.size() + 1));
        r.ax = 0x0100;
      }
      Answer(r, e);
      return;
    }
    case fn::kExit:
      internal::EndProgramWithChain(r.al());
    case fn::kFindFirst:
      Answer(r, FindFirst(NameAt(r.ds, r.dx), r.cx));
      return;
    case fn::kFindNext:
      Answer(r, FindNext());
      return;
    case fn::kGetPspOld:
    case fn::kGetPsp:
      r.bx = CurrentPsp();
      return;
    case fn::kCreateUnique: {
      u16 h = 0;
      std::string name;
      u16 e = CreateUnique(NameAt(r.ds, r.dx), r.cx, h, name);
      if (e == kOk) {
        MemWrite(FarPtr{r.ds, r.dx}, name.c_str(), u32(name.size() + 1));
        r.ax = h;
      }
      Answer(r, e);
      return;
    }
    case fn::kExtendedOpen: {
      // BL mode, CX attributes, DL action, DS:SI the name; AX handle, CX what was done.
      u16 h = 0, taken = 0;
      u16 e = ExtendedOpen(NameAt(r.ds, r.si), r.bl(), r.dl(), r.cx, h, taken);
      if (e == kOk) {
        r.ax = h;
        r.cx = taken;
      }
      Answer(r, e);
      return;
    }
    default:
      break;
  }
  Answer(r, kInvalidFunction);
}

}  // namespace

namespace internal {

void InstallInt21() { SetIntVec(0x21, RegisterFarHandler("dos int 21h", Int21)); }

}  // namespace internal

}  // namespace pc::dos
