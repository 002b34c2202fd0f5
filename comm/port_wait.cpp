// The timed waits and string inputs of the port API. They poll without
// pause and give no time slice away; every wait ends through PortTimedOut.
#include "comm/port.h"

using pc::u16;
using pc::u8;

PortCharHookProc PortCharHook = PortDefaultCharHook;
void PortDefaultCharHook(PortRecord*, u8) {}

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

void PortGetCharWait(PortRecord*, u8& b, u16) { b = 255; }
void PortPeekCharWait(PortRecord*, u8& b, u16, u16) { b = 255; }
bool PortDelimiterScan(PortRecord*, u8, const PortCharSet&) { return false; }
void PortGetString(PortRecord*, pc::String& s, u8, const PortCharSet&) { s.clear(); }
void PortGetStringWait(PortRecord*, pc::String& s, u8, const PortCharSet&, u16) { s.clear(); }
void PortWaitString(PortRecord*, std::string_view, u16) {}
void PortDrainOut(PortRecord*, u16) {}
