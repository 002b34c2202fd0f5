// What stands in for the CPU: registers for software interrupts, the
// interrupt flag, the vector table, and far addresses for C++ handlers.
#pragma once
#include <functional>
#include <string>

#include "types.h"

namespace pc {

struct Registers {
  u16 ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0;
  u16 flags = 0;

  static constexpr u16 kCarry = 0x0001;
  static constexpr u16 kZero = 0x0040;

  u8 al() const { return u8(ax); }
  u8 ah() const { return u8(ax >> 8); }
  u8 bl() const { return u8(bx); }
  u8 bh() const { return u8(bx >> 8); }
  u8 cl() const { return u8(cx); }
  u8 ch() const { return u8(cx >> 8); }
  u8 dl() const { return u8(dx); }
  u8 dh() const { return u8(dx >> 8); }
  void set_al(u8 v) { ax = u16((ax & 0xFF00) | v); }
  void set_ah(u8 v) { ax = u16((ax & 0x00FF) | (v << 8)); }
  void set_bl(u8 v) { bx = u16((bx & 0xFF00) | v); }
  void set_bh(u8 v) { bx = u16((bx & 0x00FF) | (v << 8)); }
  void set_cl(u8 v) { cx = u16((cx & 0xFF00) | v); }
  void set_ch(u8 v) { cx = u16((cx & 0x00FF) | (v << 8)); }
  void set_dl(u8 v) { dx = u16((dx & 0xFF00) | v); }
  void set_dh(u8 v) { dx = u16((dx & 0x00FF) | (v << 8)); }
  bool carry() const { return flags & kCarry; }
  void set_carry(bool c) { flags = c ? u16(flags | kCarry) : u16(flags & ~kCarry); }
  bool zero() const { return flags & kZero; }
  void set_zero(bool z) { flags = z ? u16(flags | kZero) : u16(flags & ~kZero); }
};

// A handler reached through a far address: a software interrupt service, a
// hardware interrupt entry point or a far procedure (driver entry, exit
// procedure). It receives the registers of the call.
using FarHandler = std::function<void(Registers&)>;

// Gives a handler a far address of its own (in the ROM area), so it can be
// stored in a vector, saved and put back like any other far pointer.
FarPtr RegisterFarHandler(const std::string& name, FarHandler h);
// Calls whatever is at a far address. An address that holds no registered
// handler acts as a bare IRET/RETF.
void CallFar(FarPtr p, Registers& r);
// The name a handler was registered with (for traces), or "".
std::string FarHandlerName(FarPtr p);

// The interrupt vector table at 0000:0000.
FarPtr GetIntVec(u8 vector);
void SetIntVec(u8 vector, FarPtr p);

// Software interrupt through the vector table (a hooked vector is honoured).
// Also a point where hardware interrupts are delivered.
void Intr(u8 vector, Registers& r);

// The interrupt flag. Enabling is a delivery point for pending IRQs.
void DisableInterrupts();
void EnableInterrupts();
bool InterruptsEnabled();

// Clears the flag for a scope and puts back what it was.
class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  bool was_enabled_;
};

// Where a device raises or drops its interrupt request. The PIC model
// implements it; without a PIC no hardware interrupt is ever delivered.
// When its output goes up it tells the machine (NoteInterruptRequest), as
// points in a batch do not ask.
class InterruptController {
 public:
  virtual ~InterruptController() = default;
  virtual void SetIrqLine(int irq, bool high) = 0;
  // The vector of the highest-priority unmasked request that is not in
  // service, marking it in service; or -1.
  virtual int Acknowledge() = 0;
  // False only when no acknowledge could answer a vector now: the cheap
  // test a service point makes before it starts a delivery.
  bool MayHaveRequest() const { return may_have_request_; }

 protected:
  // Kept by a controller that knows when its output is down; one that
  // does not leaves it set, and every look goes on to Acknowledge.
  bool may_have_request_ = true;
};

}  // namespace pc
