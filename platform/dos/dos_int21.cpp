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

// Success leaves AX alone, so a case stores its result there before calling this; on failure the
// error code replaces whatever AX held.
void Answer(Registers& r, u16 err) {
  r.set_carry(err != kOk);
  if (err != kOk) r.ax = err;
}

// Each service does its work and answers true, or false when it does not
// offer what AL asks for (the caller is told "invalid function").
bool ServeSetDrive(Registers& r) {
  r.set_al(SelectDrive(r.dl()));
  return true;
}

bool ServeGetDrive(Registers& r) {
  r.set_al(CurrentDrive());
  return true;
}

bool ServeSetDta(Registers& r) {
  SetDta(FarPtr{r.ds, r.dx});
  return true;
}

bool ServeSetVector(Registers& r) {
  SetIntVec(r.al(), FarPtr{r.ds, r.dx});
  return true;
}

bool ServeGetDate(Registers& r) {
  DateTime t = GetDateTime();
  r.cx = u16(t.year);
  r.set_dh(u8(t.month));
  r.set_dl(u8(t.day));
  r.set_al(u8(t.day_of_week));
  return true;
}

bool ServeGetTime(Registers& r) {
  DateTime t = GetDateTime();
  r.set_ch(u8(t.hour));
  r.set_cl(u8(t.minute));
  r.set_dh(u8(t.second));
  r.set_dl(u8(t.hundredths));
  return true;
}

bool ServeGetDta(Registers& r) {
  FarPtr dta = GetDta();
  r.es = dta.seg;
  r.bx = dta.ofs;
  return true;
}

bool ServeGetVersion(Registers& r) {
  r.ax = Version();
  r.bx = 0;
  r.cx = 0;
  return true;
}

bool ServeGetVector(Registers& r) {
  FarPtr v = GetIntVec(r.al());
  r.es = v.seg;
  r.bx = v.ofs;
  return true;
}

bool ServeChangeDir(Registers& r) {
  Answer(r, ChangeDir(NameAt(r.ds, r.dx)));
  return true;
}

// 3Ch and 3Dh: the new handle in AX.
bool AnswerHandle(Registers& r, u16 e, u16 h) {
  if (e == kOk) r.ax = h;
  Answer(r, e);
  return true;
}

bool ServeCreate(Registers& r) {
  u16 h = 0;
  u16 e = Create(NameAt(r.ds, r.dx), r.cx, h);
  return AnswerHandle(r, e, h);
}

bool ServeOpen(Registers& r) {
  u16 h = 0;
  u16 e = Open(NameAt(r.ds, r.dx), r.al(), h);
  return AnswerHandle(r, e, h);
}

bool ServeClose(Registers& r) {
  Answer(r, Close(r.bx));
  return true;
}

bool ServeRead(Registers& r) {
  std::vector<u8> buf(r.cx);
  u16 done = 0;
  u16 e = Read(r.bx, buf.data(), r.cx, done);
  if (e == kOk) {
    MemWrite(FarPtr{r.ds, r.dx}, buf.data(), done);
    r.ax = done;
  }
  Answer(r, e);
  return true;
}

bool ServeWrite(Registers& r) {
  std::vector<u8> buf(r.cx);
  MemRead(FarPtr{r.ds, r.dx}, buf.data(), r.cx);
  u16 done = 0;
  u16 e = Write(r.bx, buf.data(), r.cx, done);
  if (e == kOk) r.ax = done;
  Answer(r, e);
  return true;
}

bool ServeDelete(Registers& r) {
  Answer(r, Delete(NameAt(r.ds, r.dx)));
  return true;
}

bool ServeSeek(Registers& r) {
  u32 pos = 0;
  u16 e = Seek(r.bx, i32((u32(r.cx) << 16) | r.dx), r.al(), pos);
  if (e == kOk) {
    r.dx = u16(pos >> 16);
    r.ax = u16(pos);
  }
  Answer(r, e);
  return true;
}

// Only reading them (AL 00h).
bool ServeAttributes(Registers& r) {
  if (r.al() != 0x00) return false;
  u16 attr = 0;
  u16 e = GetAttributes(NameAt(r.ds, r.dx), attr);
  if (e == kOk) r.cx = attr;
  Answer(r, e);
  return true;
}

// Only the device information (AL 00h).
bool ServeIoctl(Registers& r) {
  if (r.al() != fn::kIoctlDeviceInfo) return false;
  u16 info = 0;
  u16 e = IoctlDeviceInfo(r.bx, info);
  if (e == kOk) r.dx = info;
  Answer(r, e);
  return true;
}

bool ServeGetDir(Registers& r) {
  std::string dir;
  u16 e = GetCurrentDir(r.dl(), dir);
  if (e == kOk) {
    // The buffer has room for 64 bytes and no more.
    if (dir.size() > kCurDirBuffer - 1) dir.resize(kCurDirBuffer - 1);
    MemWrite(FarPtr{r.ds, r.si}, dir.c_str(), u32(dir.size() + 1));
    r.ax = 0x0100;
  }
  Answer(r, e);
  return true;
}

bool ServeExit(Registers& r) { internal::EndProgramWithChain(r.al()); }

bool ServeFindFirst(Registers& r) {
  Answer(r, FindFirst(NameAt(r.ds, r.dx), r.cx));
  return true;
}

bool ServeFindNext(Registers& r) {
  Answer(r, FindNext());
  return true;
}

bool ServeGetPsp(Registers& r) {
  r.bx = CurrentPsp();
  return true;
}

bool ServeCreateUnique(Registers& r) {
  u16 h = 0;
  std::string name;
  u16 e = CreateUnique(NameAt(r.ds, r.dx), r.cx, h, name);
  if (e == kOk) {
    MemWrite(FarPtr{r.ds, r.dx}, name.c_str(), u32(name.size() + 1));
    r.ax = h;
  }
  Answer(r, e);
  return true;
}

// BL mode, CX attributes, DL action, DS:SI the name; AX handle, CX what was done.
bool ServeExtendedOpen(Registers& r) {
  u16 h = 0, taken = 0;
  u16 e = ExtendedOpen(NameAt(r.ds, r.si), r.bl(), r.dl(), r.cx, h, taken);
  if (e == kOk) {
    r.ax = h;
    r.cx = taken;
  }
  Answer(r, e);
  return true;
}

struct Service {
  u8 function;  // AH
  bool (*serve)(Registers& r);
};

constexpr Service kServices[] = {
    {fn::kSetDrive, ServeSetDrive},       {fn::kGetDrive, ServeGetDrive},
    {fn::kSetDta, ServeSetDta},           {fn::kSetVector, ServeSetVector},
    {fn::kGetDate, ServeGetDate},         {fn::kGetTime, ServeGetTime},
    {fn::kGetDta, ServeGetDta},           {fn::kGetVersion, ServeGetVersion},
    {fn::kGetVector, ServeGetVector},     {fn::kChangeDir, ServeChangeDir},
    {fn::kCreate, ServeCreate},           {fn::kOpen, ServeOpen},
    {fn::kClose, ServeClose},             {fn::kRead, ServeRead},
    {fn::kWrite, ServeWrite},             {fn::kDelete, ServeDelete},
    {fn::kSeek, ServeSeek},               {fn::kAttributes, ServeAttributes},
    {fn::kIoctl, ServeIoctl},             {fn::kGetDir, ServeGetDir},
    {fn::kExit, ServeExit},               {fn::kFindFirst, ServeFindFirst},
    {fn::kFindNext, ServeFindNext},       {fn::kGetPspOld, ServeGetPsp},
    {fn::kGetPsp, ServeGetPsp},           {fn::kCreateUnique, ServeCreateUnique},
    {fn::kExtendedOpen, ServeExtendedOpen},
};

void Int21(Registers& r) {
  // A service changes AH as it answers: the function is read once.
  const u8 function = r.ah();
  for (const Service& s : kServices) {
    if (s.function != function) continue;
    if (s.serve(r)) return;
    break;
  }
  Answer(r, kInvalidFunction);
}

}  // namespace

namespace internal {

// This handler does not chain to an earlier one, so it has to be installed before ArenaInit, which
// saves the vector it finds and forwards to it what the memory calls do not handle.
void InstallInt21() { SetIntVec(0x21, RegisterFarHandler("dos int 21h", Int21)); }

}  // namespace internal

}  // namespace pc::dos
