// The modem record and hang-up, by DTR or by the escape sequence.
#include "comm/modem.h"

#include <new>

#include "comm/hayes.h"

// Creates and frees a modem record and hangs up through it. The record only borrows its port:
// ModemDone leaves the port open, and a failed allocation yields a nil record.
void ModemInit(ModemRecord*& m, PortRecord* port) {
  SetPortError(0);
  void* block = nullptr;
  if (!GetMemChecked(block, sizeof(ModemRecord))) {
    m = nullptr;
    PortReportError(port, PeNoMemory);
    return;
  }
  m = new (block) ModemRecord;
  m->Port = port;
  m->Commands = HayesCommandTable;
  m->Responses = HayesResponseTable;
  m->Codes = HayesCodeTable;
}

void ModemDone(ModemRecord* m) {
  if (m == nullptr) return;
  m->~ModemRecord();
  void* block = m;
  FreeMemChecked(block, sizeof(ModemRecord));
}

void ModemHangup(ModemRecord* m, pc::i16 parameter, bool by_dtr) {
  SetPortError(0);
  if (by_dtr) {
    PortSetDTR(m->Port, false);
    // At 18.2 ticks a second, 8 ticks hold DTR low for about 0.44 s.
    DelayTicks(ModemDtrDropTicks);
    PortSetDTR(m->Port, true);
  } else {
    // While online the modem passes H on as data, so the escape comes first.
    ModemEscape(m);
    ModemCommand(m, HayesHangupCommand, parameter);
  }
  m->ConnectSpeed = 0;
}
