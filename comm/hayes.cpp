// Sending to the modem: ready texts, the pause before a command and between
// its characters, and the escape to command mode.
#include "comm/hayes.h"

#include "comm/timer.h"

using pc::u16;
using pc::u8;

void ModemTransmit(ModemRecord* m, std::string_view text) {
  PortRecord* p = m->Port;
  if (m->CmdDelay != 0) {
    EventTimer t;
    TimerStart(t, m->CmdDelay);
    while (!PortTimedOut(p, t)) {
    }
    if (PortError == PeAborted) {
      PortReportError(p, PeAborted + PeReported);
      return;
    }
    PortError = 0;  // the pause running out is no failure
  }
  pc::String out(text);
  if ((m->CmdFlags & HayesFlagCmdEnd) && !out.Contains('\r') && out.size() < 255) out += char(m->CmdEnd);
  for (std::size_t i = 0; i < out.size(); ++i) {
    DelayMs(HayesCharDelayMs);
    PortPutChar(p, out[i]);
    // A character the ring did not take would garble the command.
    if (PortError != 0) return;
  }
}

void ModemSend(ModemRecord* m, std::string_view text) {
  PortFlushIn(m->Port);
  ModemTransmit(m, text);
  // The flags belong to this command only, sent or not: left standing they
  // would put CmdEnd after the next ready text (and spoil an escape).
  if (PortError == 0 && m->WantResponse)
    ModemReadResponse(m, (m->CmdFlags & HayesFlagLong) ? m->LongTimeout : m->ShortTimeout);
  m->CmdFlags = 0;
}

void ModemEscape(ModemRecord* m) {
  bool want = m->WantResponse;
  m->WantResponse = false;
  const u8* e = HayesFindCommand(m->Commands, HayesEscapeCommand);
  if (e == nullptr) {
    PortReportError(m->Port, PeNoCommand + PeReported);
    m->WantResponse = want;
    return;
  }
  m->Text.Assign(std::string_view(reinterpret_cast<const char*>(e + 2), std::size_t(e[0] - 2)));
  DelayTicks(HayesGuardTicks);
  ModemSend(m, m->Text);
  DelayTicks(HayesGuardTicks);
  PortWaitString(m->Port, m->Text, m->CmdDelay);
  ModemReadResponse(m, m->CmdDelay);
  m->WantResponse = want;
}
