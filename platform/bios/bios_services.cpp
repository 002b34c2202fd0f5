// The BIOS's own services and its data area at boot.
#include "bios_services.h"

#include "platform/core/cpu.h"
#include "platform/core/memory.h"

namespace pc {

namespace {

constexpr u8 kModelAt = 0xFC;

void InstallDefaultVectors() {
  FarPtr iret = RegisterFarHandler("iret", nullptr);
  for (int v = 0; v < 256; ++v) SetIntVec(u8(v), iret);
}

void InitBiosDataArea() {
  Poke16(FarPtr{0x40, 0x10}, 0x0021);   // equipment: disk, 80x25 colour
  Poke16(FarPtr{0x40, 0x13}, 640);      // conventional memory in KiB
  Poke16(kBdaKbdHead, 0x1E);
  Poke16(kBdaKbdTail, 0x1E);
  Poke16(kBdaKbdBufStart, 0x1E);
  Poke16(kBdaKbdBufEnd, 0x3E);
  Poke8(kBiosModelByte, kModelAt);
  Poke8(FarPtr{0xF000, 0xFFFF}, 0x00);  // submodel
}

// int 15h: the multitasker's give-up-time-slice call idles; the PS/2
// configuration call is not supported on this AT-class machine.
void Int15(Registers& r) {
  if (r.ax == 0x1000) {
    Pc().Idle();
    return;
  }
  // Everything else, the configuration call C0h included: not supported.
  r.set_ah(0x86);
  r.set_carry(true);
}

// int 2Fh: the Windows/DPMI release-time-slice call idles and answers that
// it was taken (AL = 0).
void Int2F(Registers& r) {
  if (r.ax == 0x1680) {
    Pc().Idle();
    r.set_al(0);
  }
}

// int 1Ah: read and set the tick counter.
void Int1A(Registers& r) {
  if (r.ah() == 0x00) {
    u32 t = Peek32(kBdaTicks);
    r.cx = u16(t >> 16);
    r.dx = u16(t);
    r.set_al(Peek8(kBdaMidnight));
    Poke8(kBdaMidnight, 0);
  }
}

}  // namespace

void BiosInit() {
  InstallDefaultVectors();
  InitBiosDataArea();
  SetIntVec(0x15, RegisterFarHandler("bios int 15h", Int15));
  SetIntVec(0x1A, RegisterFarHandler("bios int 1Ah", Int1A));
  SetIntVec(0x2F, RegisterFarHandler("multiplex int 2Fh", Int2F));
  Pc().UpdateTicks();
}

}  // namespace pc
