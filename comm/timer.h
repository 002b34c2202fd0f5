// Tick timers: intervals measured in BIOS clock ticks, read from the tick
// counter at 0040:006C.
#pragma once
#include "platform/core/core.h"

constexpr pc::i32 TicksPerDay = 1573040;

struct EventTimer {
  pc::i32 start = 0;   // tick count when started
  pc::i32 expiry = 0;  // start + interval; may pass TicksPerDay
};

extern pc::u16 LoopsPerMs;

pc::i32 TicksFromSecs(pc::i32 seconds);
pc::i32 SecsFromTicks(pc::i32 ticks);
void TimerStart(EventTimer& t, pc::i32 ticks);
void TimerStartSecs(EventTimer& t, pc::i32 seconds);
bool TimerExpired(EventTimer t);
pc::i32 TimerElapsedTicks(const EventTimer& t);
pc::i32 TimerElapsedSecs(const EventTimer& t);
void DelayTicks(pc::i32 ticks);
void DelayMs(pc::u16 ms);
void CalibrateDelay();
// Module start-up: points at the tick counter and calibrates the delay loop.
void TimerStartup();
