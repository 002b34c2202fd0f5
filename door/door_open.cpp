// The door's start-up: switches, drop files, port and local screen readied.
#include "door/door_open.h"

#include <string>

#include "comm/fossil_driver.h"
#include "comm/modem.h"
#include "comm/port.h"
#include "comm/uart.h"
#include "door/door_setup.h"
#include "door/named_drop_file.h"
#include "platform/bios/bios.h"
#include "platform/devices/devices.h"
#include "platform/dos/dos.h"
#include "platform/runtime/runtime.h"
#include "term/door_state.h"
#include "term/text_helpers.h"

namespace {

constexpr pc::u8 kCommDriverFossil = 3;
constexpr int kCarrierLostLevel = 99;

// Standard error reaches the local screen, as standard output does, and
// the host's stderr too, where a door without a terminal is read.
void ToSysop(std::string_view text) {
  pc::u16 done = 0;
  pc::dos::Write(2, text.data(), pc::u16(text.size()), done);
}

}  // namespace

void DoorOpen() {
  DoorState.SavedExitProc = pc::rt::ExitProc;
  pc::rt::ExitProc = DoorExitProc;

  DoorState.SavedTextAttr = pc::LocalConsole::TextAttr();
  DoorState.SavedVideoMode = pc::u8(pc::LocalConsole::LastMode());
  if (DoorState.SavedVideoMode == 7) DoorState.MonoScreen = 1;

  ReadDoorSetup();

  if (DoorState.MonoScreen) {
    DoorState.BarBackColor = 15;
    DoorState.BarNormalColor = 0;
    DoorState.BarHighlightColor = 0;
  }
  // Without both drop files there is no caller to talk to.
  if (!DoorState.DropFileLoaded || !DoorState.ConfigLoaded) {
    DoorState.LocalMode = 1;
    DoorState.CarrierCheck = 0;
  }
  if (DoorState.LocalMode) {
    DoorState.CarrierCheck = 0;
  } else {
    OpenDoorPort();
  }
}

void OpenDoorPort() {
  DoorState.PortHandle = nullptr;
  if (DropCommDriver() == kCommDriverFossil) {
    UseFossilDriver();
    DoorState.UartInUse = 0;
  } else {
    UseUartDriver();
    DoorState.UartInUse = 1;
  }
  DoorState.CarrierCheck = 1;

  const pc::u8 port = pc::u8(DropComPort() - 1);
  const pc::u16 base = DropPortBase();
  const pc::u8 irq = DropPortIrq();
  // IRQs outside 2..15 have no vector in the table; such a setting is not used.
  if (base != 0 && irq >= 2 && irq <= 15 && DoorState.UartInUse)
    PortSetUart(port, base, irq, DoorState.IrqVectors[irq - 2]);

  if (DoorState.UartInUse && port < 8) {
    const pc::u16 uart = ComBase[port];
    // Detection leaves a FIFO that was on at trigger level 14.
    (void)UartType(uart, false);
    if (!UartFifoOn(uart)) UartSetFifo(uart, true, 8);
  }

  // The line settings the board left on the UART stay in force.
  PortOpenKeep(DoorState.PortHandle, port, DoorState.PortBufferSizes[0], DoorState.PortBufferSizes[1]);
  if (PortError != 0) PortStartFailed("Failed to open port...", pc::u8(PortError));
  if (DoorState.CarrierCheck && !PortCarrier(DoorState.PortHandle)) PortStartFailed("No carrier...", 99);

  if (!DoorState.UartInUse) PortOptionsOn(DoorState.PortHandle, 0xA000);
  PortSetDTR(DoorState.PortHandle, true);
  PortSetRTS(DoorState.PortHandle, true);
  PortHwFlowOn(DoorState.PortHandle, 4000, 500, 10);
  ModemInit(DoorState.ModemHandle, DoorState.PortHandle);
  if (PortOptionsAre(DoorState.PortHandle, 0x20)) PortOptionsOff(DoorState.PortHandle, 0x20);
  // A board that carries the caller on the door's stdin and stdout, or
  // starts it from a drop file of today, sends SIGHUP when he drops.
  if (pc::StdioLineInUse() || NamedDropFileInUse()) pc::rt::SetLineHangupLevel(kCarrierLostLevel);
}

void PortStartFailed(std::string_view message, pc::u8 code) {
  std::string line = "\r\n";
  line += message;
  ToSysop(line);
  pc::rt::WriteOutput("\x07");  // the bell for the local screen alone
  std::string err = "\r\nError code: ";
  err += NumToStr(code, 0).view();
  err += "\r\n";
  ToSysop(err);
  pc::rt::Halt(code);
}

void DoorClosePort() {
  PortClose(DoorState.PortHandle);
  DoorState.CarrierCheck = 0;
}

void DoorHangUp() {
  if (!DoorState.LocalMode) {
    if (DoorState.ModemHandle != nullptr) {
      ModemHangup(DoorState.ModemHandle, 0, true);
    } else if (DoorState.PortHandle != nullptr) {
      // No modem record (its allocation failed at open): the caller is
      // still hung up by DTR, on the port itself.
      PortSetDTR(DoorState.PortHandle, false);
      DelayTicks(ModemDtrDropTicks);
      PortSetDTR(DoorState.PortHandle, true);
    }
  }
  pc::rt::Halt(0);
}
