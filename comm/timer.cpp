// Tick timers over the BIOS tick counter at 0040:006C, and the delays.
#include "comm/timer.h"

#include "platform/core/core.h"

using pc::i32;
using pc::u16;
using pc::u32;
using pc::u8;

u16 LoopsPerMs = 0;

namespace {

// Where the timers read the count; pointed at the BIOS data area by start-up.
pc::FarPtr g_ticks = pc::kBdaTicks;

// The counter is four bytes the timer interrupt may change between two of
// them: read it with interrupts off.
i32 Now() {
  pc::InterruptGuard guard;
  return i32(pc::Peek32(g_ticks));
}

// 32-bit arithmetic that wraps, as the PC's does: a product past 31 bits
// comes out negative (TickConversion.MultipliesFirstInThirtyTwoBits).
i32 Add(i32 a, i32 b) { return i32(u32(a) + u32(b)); }
i32 Sub(i32 a, i32 b) { return i32(u32(a) - u32(b)); }
i32 Mul(i32 a, i32 b) { return i32(u32(a) * u32(b)); }

}  // namespace

i32 TicksFromSecs(i32 seconds) { return Mul(seconds, 1675) / 92; }

i32 SecsFromTicks(i32 ticks) { return Mul(Add(ticks, 9), 92) / 1675; }

void TimerStart(EventTimer& t, i32 ticks) {
  if (ticks > TicksPerDay) ticks = TicksPerDay;
  t.start = Now();
  t.expiry = Add(t.start, ticks);
}

void TimerStartSecs(EventTimer& t, i32 seconds) { TimerStart(t, TicksFromSecs(seconds)); }

bool TimerExpired(EventTimer t) {
  i32 now = Now();
  if (now > t.expiry) return true;
  // Midnight has passed since the start: the count began again at 0.
  return now < t.start && Add(now, TicksPerDay) > t.expiry;
}

i32 TimerElapsedTicks(const EventTimer& t) {
  i32 now = Now();
  if (now >= t.start) return Sub(now, t.start);
  return Add(Sub(TicksPerDay, t.start), now);
}

i32 TimerElapsedSecs(const EventTimer& t) { return SecsFromTicks(TimerElapsedTicks(t)); }

void DelayTicks(i32 ticks) {
  if (ticks <= 0) return;
  EventTimer t;
  TimerStart(t, ticks);
  // A tight loop on the counter; the machine sees the same value read again
  // and again and waits for the next tick on the host instead.
  while (!TimerExpired(t)) {
  }
}

void CalibrateDelay() {
  pc::EnableInterrupts();
  pc::FarPtr low = g_ticks;  // the counter's low byte
  u8 first = pc::Peek8(low);
  while (pc::Peek8(low) == first) {
  }
  u8 value = pc::Peek8(low);
  u32 left = 0xFFFFFFE4u;
  while (left != 0 && pc::Peek8(low) == value) --left;
  u32 measured = ~left;  // passes made plus 27
  u32 per_ms = measured / 55;
  // A count too big for 16 bits cannot be a loop count; take the largest.
  LoopsPerMs = per_ms > 0xFFFF ? u16(0xFFFF) : u16(per_ms);
}

// On the PC this ran the calibrated loop LoopsPerMs times per millisecond
// over a byte that never changes. Here a pass costs next to nothing and
// the count says little, so the delay waits on the machine's clock for the
// time asked instead.
void DelayMs(u16 ms) {
  if (ms == 0) return;
  pc::Machine& m = pc::Pc();
  pc::LocalMicros until = m.clock().Now() + pc::LocalMicros(ms) * 1000;
  // The idle wait can end early when input arrives; wait on to the time.
  while (m.clock().Now() < until) m.IdleUntil(until);
}

void TimerStartup() {
  g_ticks = pc::kBdaTicks;
  CalibrateDelay();
}
