// The no-port filling of the driver table: every operation fails with
// PortError 8905, answers false where a result is expected and leaves its
// out-arguments alone. Slot 18 (PortReportError) keeps whatever it held.
#include "comm/port.h"

using pc::i32;
using pc::u16;
using pc::u8;

namespace {

// Gives port calls a defined failure when no driver is in force. Each stub fits the signature of
// one or more slots, ignores its arguments and calls NoPort, which sets the shared PortError
// without going through slot 18. UseNoDriver prepares the table in a local copy and then assigns
// it to Driver in one step.
void NoPort() { SetPortError(PeNoDriver); }

void NoOpen(PortRecord*&, u8, i32, u8, u8, u8, u16, u16, u16) { NoPort(); }
void NoOpenKeep(PortRecord*&, u8, u16, u16) { NoPort(); }
void NoClose(PortRecord*&) { NoPort(); }
void NoSetLine(PortRecord*, i32, u8, u8, u8) { NoPort(); }
void NoGetLine(PortRecord*, i32&, u8&, u8&, u8&, bool) { NoPort(); }
void NoSetModem(PortRecord*, bool, bool) { NoPort(); }
void NoGetModem(PortRecord*, bool&, bool&) { NoPort(); }
void NoGetChar(PortRecord*, u8&) { NoPort(); }
// b keeps the caller's value, so PortError must be checked before b is used.
void NoPeekChar(PortRecord*, u8&, u16) { NoPort(); }
void NoPutChar(PortRecord*, u8) { NoPort(); }
void NoPort1(PortRecord*) { NoPort(); }
// Serves both PortCharReady and PortTxReady; a loop that polls either one without looking at
// PortError would never end.
bool NoAnswer(PortRecord*) {
  NoPort();
  return false;
}
// Zero can also be a real status with no bits set; PortError tells the two apart.
u8 NoByte(PortRecord*) {
  NoPort();
  return 0;
}
void NoSwitch(PortRecord*, bool) { NoPort(); }
void NoState(PortRecord*, UartState&) { NoPort(); }
void NoHwFlow(PortRecord*, bool, u16, u16, u16) { NoPort(); }
void NoSwFlow(PortRecord*, bool, u16, u16, u8) { NoPort(); }
void NoFlowChars(PortRecord*, u8, u8, bool) { NoPort(); }
void NoBufferStatus(PortRecord*, u16&, u16&, u16&, u16&) { NoPort(); }
void NoFlush(PortRecord*, bool, bool) { NoPort(); }
void NoSetUart(u8, u16, u8, u8) { NoPort(); }

}  // namespace

void UseNoDriver() {
  // Starting from the live table carries PortReportError over; from an empty table, the next
  // reported error would call through an unset pointer.
  DriverTable t = Driver;  // slot 18 stays
  t.PortOpen = NoOpen;
  t.PortOpenKeep = NoOpenKeep;
  t.PortClose = NoClose;
  t.PortSetLine = NoSetLine;
  t.PortGetLine = NoGetLine;
  t.PortSetModem = NoSetModem;
  t.PortGetModem = NoGetModem;
  t.PortGetChar = NoGetChar;
  t.PortPeekChar = NoPeekChar;
  t.PortPutChar = NoPutChar;
  t.PortStartTransmit = NoPort1;
  t.PortCharReady = NoAnswer;
  t.PortTxReady = NoAnswer;
  t.PortSendBreak = NoPort1;
  t.PortActivate = NoSwitch;
  t.PortDeactivate = NoSwitch;
  t.PortSaveState = NoState;
  t.PortRestoreState = NoState;
  t.PortLineStatus = NoByte;
  t.PortModemStatus = NoByte;
  t.PortSetHwFlow = NoHwFlow;
  t.PortHwFlowState = NoByte;
  t.PortSetSwFlow = NoSwFlow;
  t.PortSwFlowState = NoByte;
  t.PortSetFlowChars = NoFlowChars;
  t.PortBufferStatus = NoBufferStatus;
  t.PortFlushBuffers = NoFlush;
  t.PortSetUart = NoSetUart;
  Driver = t;
}
