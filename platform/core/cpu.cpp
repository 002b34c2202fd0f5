// What stands in for the CPU: registers, interrupt flag, vector table.
#include "cpu.h"

#include <algorithm>
#include <deque>
#include <iterator>

#include "machine.h"
#include "memory.h"

namespace pc {

namespace {

// Far handlers live in the ROM area at F000:E000 upwards, one byte each
// (an IRET opcode in memory, so the address looks like code to anyone
// who peeks at it).
constexpr u16 kHandlerSeg = 0xF000;
constexpr u16 kHandlerBase = 0xE000;
constexpr u16 kMaxHandlers = 0x1000;

struct Entry {
  std::string name;
  FarHandler fn;
};
// A deque: a handler may register others while it runs, and its own entry
// stays where it is.
std::deque<Entry> g_handlers;

}  // namespace

void ResetFarHandlers() { g_handlers.clear(); }

FarPtr RegisterFarHandler(const std::string& name, FarHandler h) {
  if (g_handlers.size() >= kMaxHandlers) return kNil;
  FarPtr p{kHandlerSeg, u16(kHandlerBase + g_handlers.size())};
  g_handlers.push_back(Entry{name, std::move(h)});
  Poke8(p, 0xCF);
  return p;
}

static const Entry* Lookup(FarPtr p) {
  u32 lin = p.Linear();
  u32 base = FarPtr{kHandlerSeg, kHandlerBase}.Linear();
  if (lin < base || lin >= base + g_handlers.size()) return nullptr;
  return &g_handlers[lin - base];
}

void CallFar(FarPtr p, Registers& r) {
  if (const Entry* e = Lookup(p)) {
    if (e->fn) e->fn(r);
  }
}

std::string FarHandlerName(FarPtr p) {
  const Entry* e = Lookup(p);
  return e ? e->name : std::string();
}

FarPtr GetIntVec(u8 vector) {
  FarPtr slot{0, u16(vector * 4)};
  return FarPtr{Peek16(slot.Plus(2)), Peek16(slot)};
}

void SetIntVec(u8 vector, FarPtr p) {
  FarPtr slot{0, u16(vector * 4)};
  Poke16(slot, p.ofs);
  Poke16(slot.Plus(2), p.seg);
}

void Intr(u8 vector, Registers& r) {
  Machine& m = Pc();
  m.ServicePoint();
  // INT clears the interrupt flag; IRET puts the caller's back.
  bool was = m.interrupts_enabled;
  m.interrupts_enabled = false;
  CallFar(GetIntVec(vector), r);
  m.SetInterruptFlag(was);
  if (was) m.ServicePoint();
}

void DisableInterrupts() { Pc().interrupts_enabled = false; }

void EnableInterrupts() {
  Machine& m = Pc();
  m.SetInterruptFlag(true);
  m.ServicePoint();
}

bool InterruptsEnabled() { return Pc().interrupts_enabled; }

InterruptGuard::InterruptGuard() : was_enabled_(Pc().interrupts_enabled) { Pc().interrupts_enabled = false; }

InterruptGuard::~InterruptGuard() {
  if (was_enabled_) EnableInterrupts();
}

}  // namespace pc
