// The timed waits and string inputs of the port API. They poll without
// pause and give no time slice away; every wait ends through PortTimedOut.
#include "comm/port.h"

using pc::u16;
using pc::u8;

// The waits poll the port against a tick timer and the port's AbortFunc. PortTimedOut leaves a
// bare PeTimeout or PeAborted in PortError, and the wait then reports that code with PeReported
// added. PortError is both result and loop control, so the waits clear it before they start.
// String inputs gather bytes in CollectString, and PortDelimiterScan looks ahead first where the
// port can be peeked.
PortCharHookProc PortCharHook = PortDefaultCharHook;
void PortDefaultCharHook(PortRecord*, u8) {}

namespace {

bool IsWaitEnd(u16 code) {
  u16 base = u16(code % PeReported);
  return base == PeTimeout || base == PeAborted;
}

// The set a string input works with: option 8 adds the other case.
PortCharSet EffectiveSet(PortRecord* p, const PortCharSet& delimiters) {
  PortCharSet s = delimiters;
  if (!CharSetEmpty(s) && PortOptionsAre(p, OptNoCase)) CharSetAddCaseVariants(s);
  return s;
}

// The final length of a string input: the delimiter goes unless option 2.
void FinishString(PortRecord* p, pc::String& s, int length, bool at_delimiter) {
  // The length counts the delimiter: "abc" and a carriage return arrive as 4 and leave 3.
  if (at_delimiter && !PortOptionsAre(p, OptKeepDelimiter)) --length;
  s.Resize(std::size_t(length));
}

}  // namespace

// Sets PortError but reports nothing; the caller does that after its loop. The timer is tested
// first, so an expired wait counts as a timeout even if an abort is also due.
bool PortTimedOut(PortRecord* p, const EventTimer& t) {
  if (TimerExpired(t)) {
    PortError = PeTimeout;
    return true;
  }
  if (p->AbortFunc()) {
    PortError = PeAborted;
    return true;
  }
  return false;
}

void PortGetCharWait(PortRecord* p, u8& b, u16 ticks) {
  PortError = 0;
  b = 255;
  if (PortCharReady(p)) {
    PortGetChar(p, b);
    return;
  }
  EventTimer t;
  // Expiry needs a count beyond start + ticks: started at 1000 with 18 ticks, the wait ends when
  // the counter reads 1019. A wait of 0 ticks therefore still lasts until the next tick.
  TimerStart(t, ticks);
  while (!PortCharReady(p) && !PortTimedOut(p, t)) {
  }
  if (PortError == PeTimeout || PortError == PeAborted) {
    PortReportError(p, u16(PortError + PeReported));
    b = 255;
    return;
  }
  PortGetChar(p, b);
}

void PortPeekCharWait(PortRecord* p, u8& b, u16 index, u16 ticks) {
  // The index counts from 1, so index 3 is ready once three bytes are buffered.
  auto ready = [&] { return index == 1 ? PortCharReady(p) : PortInCount(p) >= index; };
  PortError = 0;
  b = 255;
  if (ready()) {
    PortPeekChar(p, b, index);
    return;
  }
  EventTimer t;
  TimerStart(t, ticks);
  while (!ready() && !PortTimedOut(p, t)) {
  }
  if (PortError == PeTimeout || PortError == PeAborted) {
    PortReportError(p, u16(PortError + PeReported));
    b = 255;
    return;
  }
  PortPeekChar(p, b, index);
}

bool PortDelimiterScan(PortRecord* p, u8 max_length, const PortCharSet& delimiters) {
  if (!p->Peekable) {
    PortReportError(p, PeNotPeekable);
    return false;
  }
  u16 n = PortInCount(p);
  if (max_length > 0 && max_length <= n) return true;
  if (CharSetEmpty(delimiters)) return false;
  PortCharSet s = EffectiveSet(p, delimiters);
  // With n at 65535 the 16-bit index wraps to 0 and would still be within n; the second test ends
  // the loop there.
  for (u16 i = 1; i <= n && i != 0; ++i) {
    u8 b = 0;
    PortPeekChar(p, b, i);
    if (CharSetHas(s, b)) return true;
  }
  return false;
}

// Takes bytes one at a time into s until a delimiter, the length limit or
// 255 bytes. `take` gives the next byte, or answers false (with PortError
// set) to end the string before it.
template <typename Take>
void CollectString(PortRecord* p, pc::String& s, u8 max_length, const PortCharSet& set, Take take) {
  int i = 1;
  bool at_delimiter = false;
  for (;;) {
    u8 b = 0;
    if (!take(i, b)) {
      s.Resize(std::size_t(i - 1));
      return;
    }
    s.Resize(std::size_t(i));
    s[std::size_t(i - 1)] = b;
    at_delimiter = CharSetHas(set, b);
    if (at_delimiter || (max_length != 0 && i >= max_length)) break;
    // Reached past 255 only when max_length is 0, since a nonzero limit has ended the loop by
    // then. The 255 bytes taken stay in s.
    if (++i > 255) {
      PortReportError(p, PeTooLong + PeReported);
      s.Resize(255);
      return;
    }
  }
  FinishString(p, s, i, at_delimiter);
}

void PortGetString(PortRecord* p, pc::String& s, u8 max_length, const PortCharSet& delimiters) {
  s.clear();
  PortError = 0;
  bool has_delimiters = !CharSetEmpty(delimiters);
  if (max_length == 0 && !has_delimiters) {
    PortReportError(p, PeBadArg + PeReported);
    return;
  }
  PortCharSet set = EffectiveSet(p, delimiters);
  // Unless partial strings are allowed, a peekable port must already hold the whole string;
  // otherwise the bytes stay buffered for a later call.
  if (!PortOptionsAre(p, OptPartialString) && p->Peekable && !PortDelimiterScan(p, max_length, set)) {
    PortReportError(p, PeNoChar + PeReported);
    return;
  }
  CollectString(p, s, max_length, set, [p](int i, u8& b) {
    if (!PortCharReady(p)) {
      PortReportError(p, u16((i == 1 ? PeNoChar : PeIncomplete) + PeReported));
      return false;
    }
    PortGetChar(p, b);
    return PortError == 0;
  });
}

void PortGetStringWait(PortRecord* p, pc::String& s, u8 max_length, const PortCharSet& delimiters,
                       u16 ticks) {
  s.clear();
  PortError = 0;
  EventTimer t;
  TimerStart(t, ticks);
  PortCharSet set = EffectiveSet(p, delimiters);

  if (p->Peekable) {
    while (!PortDelimiterScan(p, max_length, set) && !PortTimedOut(p, t)) {
    }
    // PortGetString clears PortError, so how the wait ended is kept in w. With partial strings
    // allowed, whatever has arrived is still taken after a timeout.
    u16 w = PortError;
    if (w != 0 && !PortOptionsAre(p, OptPartialString)) {
      PortReportError(p, u16(w % PeReported + PeReported));
      return;
    }
    PortGetString(p, s, max_length, set);
    // The wait's own reason replaces success, "incomplete" or "no character"; other errors stand.
    // If "ab" came of 5 bytes, s holds "ab" and the timeout is what gets reported.
    u16 base = u16(PortError % PeReported);
    if (w != 0 && (PortError == 0 || base == PeIncomplete || base == PeNoChar))
      PortReportError(p, u16(w % PeReported + PeReported));
    return;
  }

  // Without a buffer to look into: byte by byte, each with the full wait.
  CollectString(p, s, max_length, set, [p, ticks](int, u8& b) {
    PortGetCharWait(p, b, ticks);
    if (PortError == 0) return true;
    if (PortError % PeReported == PeNoChar) PortReportError(p, PeIncomplete + PeReported);
    return false;
  });
}

void PortWaitString(PortRecord* p, std::string_view text, u16 ticks) {
  pc::String want(text);
  PortError = 0;
  bool no_case = PortOptionsAre(p, OptNoCase);
  if (no_case) want = UpperString(want);
  EventTimer t;
  TimerStart(t, ticks);
  std::size_t matched = 0;
  for (;;) {
    if (PortCharReady(p)) {
      u8 b = 0;
      PortGetChar(p, b);
      PortCharHook(p, b);
      ++matched;
      if (no_case && b >= 'a' && b <= 'z') b = u8(b - 32);
      // Waiting for "OK" on input "OOK", the second O fails against K but restarts the match at 1,
      // and K then completes it. An empty text matches nothing and waits for the timeout, an abort
      // or an error.
      if (matched <= want.size() && b == want[matched - 1]) {
        if (matched == want.size()) return;
      } else {
        // Only the first character is looked at again after a mismatch.
        matched = (!want.empty() && b == want[0]) ? 1 : 0;
      }
    }
    // Tested after each byte as well as when idle, so a steady stream without the text cannot hold
    // off the timeout.
    if (PortTimedOut(p, t) || PortError != 0) break;
  }
  if (IsWaitEnd(PortError)) PortReportError(p, u16(PortError % PeReported + PeReported));
}

void PortDrainOut(PortRecord* p, u16 ticks) {
  PortError = 0;
  EventTimer t;
  TimerStart(t, ticks);
  // The interrupt handler lowers OutCount as it sends; this loop only watches. At 0 the last byte
  // may still be in the UART, which PortTxEmpty can tell.
  while (PortError == 0 && p->OutCount != 0 && !PortTimedOut(p, t)) {
  }
  if (IsWaitEnd(PortError)) PortReportError(p, u16(PortError % PeReported + PeReported));
}
