// The output half of the door's terminal: the print pipeline and the small
// cursor and colour sequences built on it.
#include <string_view>

#include "comm/port.h"
#include "platform/devices/devices.h"
#include "platform/runtime/runtime.h"
#include "term/ansi.h"
#include "term/color_codes.h"
#include "term/door_io.h"
#include "term/door_state.h"
#include "term/macros.h"
#include "term/text_helpers.h"

namespace {

DoorEchoTap echo_tap = nullptr;

constexpr std::string_view kEsc = "\x1b";

void CheckCarrier() {
  if (DoorNoCarrier()) DoorCarrierLost();
}

// Steps 3 to 5 of the pipeline: the expanders each run only when their
// switch is on and their lead character is in the text.
void Expand(pc::String& text) {
  if (DoorState.PipeCodesOn && text.Contains('|')) ExpandPipeCodes(text);
  if (DoorState.MacrosOn && text.Contains('@')) ExpandMacros(text);
  if (DoorState.ColorCodesOn && text.Contains('@')) ExpandColorCodes(text);
}

void Emit(pc::String& text) {
  LocalEcho(text);
  if (!DoorState.LocalMode) {
    for (std::size_t i = 0; i < text.size(); ++i) DoorSendChar(text[i]);
  }
}

}  // namespace

void SetDoorEchoTap(DoorEchoTap tap) { echo_tap = tap; }

bool DoorNoCarrier() {
  if (!DoorState.CarrierCheck) return false;
  return !DoorState.PortHandle || !PortCarrier(DoorState.PortHandle);
}

void DoorCarrierLost() {
  pc::rt::WriteOutput("No carrier..., Exiting with error level 99.\r\n");
  pc::rt::IOCheck();
  pc::rt::Halt(99);
}

void DoorPrint(std::string_view text) {
  pc::String copy(text);
  CheckCarrier();
  Expand(copy);
  Emit(copy);
}

void DoorPrintPlain(std::string_view text) {
  pc::String copy(text);
  CheckCarrier();
  Emit(copy);
}

void DoorPrintLn(std::string_view text) {
  pc::String copy(text);
  CheckCarrier();
  Expand(copy);
  copy += "\r\n";
  Emit(copy);
}

void DoorNewLine() { DoorPrint("\r\n"); }

void DoorSendChar(pc::u8 b) {
  while (!PortTxReady(DoorState.PortHandle)) DoorIdle();
  PortPutChar(DoorState.PortHandle, b);
}

void LocalEcho(pc::String& text) {
  if (DoorState.QuietMode) {
    for (std::size_t i = text.size(); i-- > 0;) {
      if (text[i] == 0x07) text.Erase(i);
    }
  }
  AnsiWrite(text);
  if (echo_tap) echo_tap(text.view());
}

int DoorCallerColumns() {
  if (DoorState.LocalMode || !DoorState.PortHandle) return 0;
  const pc::HostLine* line = pc::ComLine(DoorState.PortHandle->ComNumber + 1);
  if (!line) return 0;
  while (line->Learning()) DoorIdle();
  return line->WindowColumns();
}

void DoorGotoXY(pc::u8 column, pc::u8 row) {
  pc::String s(kEsc);
  s += "[";
  s += NumToStr(row, 0);
  s += ";";
  s += NumToStr(column, 0);
  s += "H";
  DoorPrint(s);
}

// ANSI.SYS homes the cursor when it clears the screen; a VT-type terminal
// leaves it where it was, so the home is sent too.
void DoorClrScr() { DoorPrint("\x1b[2J\x1b[H"); }
void DoorSaveCursor() { DoorPrint("\x1b[s"); }
void DoorRestoreCursor() { DoorPrint("\x1b[u"); }

void DoorTextColor(pc::u8 colour) {
  if (!DoorState.AnsiOn) return;
  pc::String s = AnsiForeground(colour);
  s += "m";
  DoorPrint(s);
}

void DoorTextBackground(pc::u8 colour) {
  if (!DoorState.AnsiOn) return;
  pc::String s = AnsiBackground(colour, false);
  s += "m";
  DoorPrint(s);
}
