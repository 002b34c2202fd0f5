// The input half of the door's terminal: the key wait loop, local and caller
// keys, ANSI cursor-key decoding and the flushes.
#include "comm/port.h"
#include "comm/timer.h"
#include "door/door_open.h"
#include "door/door_state.h"
#include "door/monitor.h"
#include "platform/cpu.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "sysop/hotkeys.h"
#include "term/door_io.h"

namespace {

// The multitasker calls get the registers the previous calls left behind,
// as the original passed one register record along.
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

// The final byte of a caller's ESC "[" sequence, upper-cased.
pc::u8 CursorKeyOf(pc::u8 final_byte) {
  switch (final_byte) {
    case 'A': return kKeyUp;
    case 'B': return kKeyDown;
    case 'C': return kKeyRight;
    case 'D': return kKeyLeft;
    case 'H': return kKeyHome;
    case 'K': return kKeyEnd;
    default: return 0;
  }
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
  if (k.ch != 0) return k.ch;
  return MapScanCode(k.scan);
}

void ReadCallerByte(pc::u8& key) {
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
      if (DoorNoCarrier()) DoorCarrierLost();
      if (pc::BiosKeyAvailable()) {
        key = LocalReadKey();
        DoorState.KeyFromCaller = 0;
        if (!DoorState.SysopKeysOff && HandleSysopKey(key)) {
          sysop_command = true;
          continue;
        }
      } else if (!DoorState.LocalMode && PortCharReady(DoorState.PortHandle)) {
        ReadCallerByte(key);
      } else if (DoorState.LocalMode && pc::KeyboardInputEnded()) {
        // A scripted run whose keys have run out: nobody is left to answer,
        // so the door ends as the sysop's hang-up ends it. With a caller on
        // the line the local keys are only the sysop's extra; he goes on.
        pc::KeyboardReportEnded();
        DoorHangUp();
      }
      DoorIdle();
      DoorMonitorChecks();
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
  pc::u8 key = DoorWaitKey();
  if (!DoorState.KeyFromCaller) {
    DiscardLocalTypeAhead();
    return key;
  }
  if (key == kKeyEsc) {
    // Counts polls, not time: what the original did on any machine.
    int counter = 2000;
    bool waiting = false;
    while (counter > 1 && !(waiting = DoorKeyPressed())) --counter;
    if (waiting) {
      key = DoorWaitKey();
      if (key == '[') {
        key = DoorWaitKey();
        if (key >= 'a' && key <= 'z') key = pc::u8(key - 32);
        pc::u8 cursor = CursorKeyOf(key);
        if (cursor != 0) return cursor;
      }
    }
  }
  DiscardLocalTypeAhead();
  return key;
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
