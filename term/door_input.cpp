// The input half of the door's terminal: the key wait loop, local and caller
// keys, the caller's key sequences read by the clock, and the flushes.
#include <algorithm>

#include "comm/port.h"
#include "comm/timer.h"
#include "platform/bios/bios.h"
#include "platform/core/core.h"
#include "term/door_input_sequences.h"
#include "term/door_io.h"
#include "term/door_state.h"
#include "term/session_hooks.h"

namespace {

// The multitasker calls share one register record, so each call gets the
// registers the previous one left behind; a multitasker may rely on that.
pc::Registers idle_regs;

// Extended local keys into the kit's one-byte codes.
pc::u8 MapScanCode(pc::u8 s) {
  if (s == 0x0F || (s >= 0x10 && s <= 0x19) || (s >= 0x1E && s <= 0x26) ||
      (s >= 0x2C && s <= 0x32) || (s >= 0x3B && s <= 0x44) || (s >= 0x47 && s <= 0x49) ||
      s == 0x4B || s == 0x4D || (s >= 0x4F && s <= 0x7F))
    return pc::u8(s + 0x80);
  if (s >= 0x80 && s <= 0x8C) return pc::u8(s + 6);
  return s;
}

// How long the rest of a caller's sequence may take after the ESC, and
// after each further byte: a terminal sends a key's bytes together, a
// serial line about 1 ms apart, a slow link a few tens of ms; a person who
// presses ESC alone does not notice the wait. Timed on the machine's clock,
// not by counting polls, so a fast machine does not shorten it.
constexpr pc::LocalMicros kSequenceGapMicros = 100000;

bool g_extended = false;  // the key last read is an extended key
// The caller's last byte when it began a line end (CR, or an LF that was
// Enter): its other half (LF after CR, CR after LF) is no second Enter.
pc::u8 g_line_end = 0;

// The caller's next byte if it comes within the gap. The line and the
// monitor are watched meanwhile; local keys wait for the next read.
bool NextCallerByte(pc::u8& b) {
  pc::Machine& m = pc::Pc();
  const pc::LocalMicros until = m.clock().Now() + kSequenceGapMicros;
  for (;;) {
    if (DoorNoCarrier()) DoorCarrierLost();
    if (PortCharReady(DoorState.PortHandle)) {
      ReadCallerByte(b);
      return true;
    }
    if (m.clock().Now() >= until) return false;
    m.IdleUntil(until);
    SessionMonitorChecks();
  }
}

// A caller's byte that is not part of a sequence. Clients end a line with
// CR, CR LF, LF alone or LF CR: each is one Enter. The LF of a CR LF
// comes through as LF, which a field ignores; the CR of an LF CR is
// dropped (0), since a CR would be Enter.
pc::u8 PlainCallerKey(pc::u8 b) {
  const pc::u8 before = g_line_end;
  g_line_end = 0;
  if (b == 0x7F) return kKeyBackspace;  // most terminals' Backspace
  if (b == '\n' && before == kKeyEnter) return b;
  if (b == kKeyEnter && before == '\n') return 0;
  if (b == '\n' || b == kKeyEnter) g_line_end = b;
  return b == '\n' ? pc::u8(kKeyEnter) : b;
}

struct CallerKey {
  pc::u8 code = 0;  // 0: nothing (a sequence dropped whole)
  bool decoded = false;
};

// The key that begins with the caller's byte `b`, reading the rest of its
// sequence when it is ESC.
CallerKey TakeCallerKey(pc::u8 b) {
  CallerSequence seq;
  for (;;) {
    if (b != kKeyEsc) return {PlainCallerKey(b), false};
    g_line_end = 0;
    seq.Begin();
    for (;;) {
      pc::u8 next = 0;
      if (!NextCallerByte(next)) {
        if (seq.JustEsc()) return {kKeyEsc, false};
        return {};
      }
      CallerSequence::Step step = seq.Feed(next);
      if (step == CallerSequence::Step::kMore) continue;
      if (step == CallerSequence::Step::kKey) return {seq.key(), true};
      if (step == CallerSequence::Step::kDropped) return {};
      b = next;  // a key of its own: the sequence before it is dropped
      break;
    }
  }
}

// The longest a quiet release lasts: a key wait still looks at everything
// now and then, whatever it was told.
constexpr std::int64_t kQuietTicksAtMost = 91;

// Where the first of a pass's two releases may end when the watch has
// nothing to check before `until`: on the start of a tick an odd number of
// ticks on, so the second ends on the tick the pass ends on when each
// release waits one tick, and the watch's checks keep the ticks they fall
// on. 0 when not even three ticks are free.
pc::LocalMicros QuietReleaseEnd(pc::LocalMicros until) {
  const pc::LocalMicros now = pc::Pc().clock().Now();
  std::int64_t ticks = std::min(pc::TicksBetween(now, until), kQuietTicksAtMost);
  if (ticks % 2 == 0) --ticks;
  return ticks >= 3 ? pc::TickStartAfter(now, pc::u32(ticks)) : 0;
}

}  // namespace

void DoorIdle() {
  idle_regs.ax = 0x1000;  // DESQview/TopView: give up the time slice
  pc::Intr(0x15, idle_regs);
  idle_regs.ax = 0x1680;  // Windows/DPMI: release the time slice
  pc::Intr(0x2F, idle_regs);
}

bool DoorKeyPressed() {
  if (pc::BiosKeyAvailable()) return true;
  return !DoorState.LocalMode && PortCharReady(DoorState.PortHandle);
}

pc::u8 LocalReadKey() {
  pc::KeyStroke k = pc::BiosReadKey();
  g_extended = k.ch == 0;
  if (k.ch != 0) return k.ch;
  return MapScanCode(k.scan);
}

bool LocalKeyWaiting(pc::u8& key) {
  pc::KeyStroke k;
  if (!pc::BiosPeekKey(k)) return false;
  key = k.ch != 0 ? k.ch : MapScanCode(k.scan);
  return true;
}

bool DoorKeyWasExtended() { return g_extended; }

void DoorInputReset() {
  g_extended = false;
  g_line_end = 0;
}

void ReadCallerByte(pc::u8& key) {
  g_extended = false;
  while (!PortTxReady(DoorState.PortHandle)) DoorIdle();
  PortGetChar(DoorState.PortHandle, key);
  if (PortError != 0) PortFlushIn(DoorState.PortHandle);
}

pc::u8 DoorWaitKey() {
  for (;;) {
    pc::u8 key = 0;
    DoorState.KeyFromCaller = 1;
    TimerStartSecs(DoorState.InactivityTimer, DoorState.InactivityLimit);
    DoorState.InactivityWarned = 0;
    bool sysop_command = false;
    while (!sysop_command) {
      bool took = false;  // a key or byte came (a NUL is dropped, but came)
      if (DoorNoCarrier()) DoorCarrierLost();
      if (pc::BiosKeyAvailable()) {
        took = true;
        key = LocalReadKey();
        DoorState.KeyFromCaller = 0;
        if (!DoorState.SysopKeysOff && SessionSysopKey(key)) {
          sysop_command = true;
          continue;
        }
      } else if (!DoorState.LocalMode && PortCharReady(DoorState.PortHandle)) {
        took = true;
        ReadCallerByte(key);
      } else if (DoorState.LocalMode && pc::KeyboardInputEnded()) {
        // A scripted run whose keys have run out: nobody is left to answer,
        // so the door ends as the sysop's hang-up ends it. With a caller on
        // the line the local keys are only the sysop's extra; he goes on.
        pc::KeyboardReportEnded();
        SessionHangUp();
      }
      // Nothing came: the time slice may last until the watch on the call
      // has something to check, unless a key or the line ends it sooner.
      if (!took) pc::Pc().NothingDueBefore(QuietReleaseEnd(SessionMonitorQuietUntil()));
      DoorIdle();
      SessionMonitorChecks();
      if (key != 0) return key;
    }
  }
}

void DiscardLocalTypeAhead() {
  pc::DisableInterrupts();
  pc::Poke16(pc::kBdaKbdHead, pc::Peek16(pc::kBdaKbdTail));
  pc::EnableInterrupts();
}

pc::u8 DoorReadKey() {
  for (;;) {
    pc::u8 key = DoorWaitKey();
    if (!DoorState.KeyFromCaller) {
      DiscardLocalTypeAhead();
      return key;
    }
    CallerKey k = TakeCallerKey(key);
    if (k.code == 0) continue;
    g_extended = k.decoded;
    // After a decoded key the local type-ahead stays, as it always has.
    if (!k.decoded) DiscardLocalTypeAhead();
    return k.code;
  }
}

void DoorFlushInput() {
  DiscardLocalTypeAhead();
  if (!DoorState.LocalMode) PortFlushIn(DoorState.PortHandle);
}

void DoorFlushOutput() {
  if (!DoorState.LocalMode) PortFlushOut(DoorState.PortHandle);
}

void DoorFlushAll() {
  DoorFlushOutput();
  DoorFlushInput();
}
