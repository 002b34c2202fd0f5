// DoorState: the kit's one global record of switches, counters and handles.
#pragma once
#include "comm/port.h"
#include "comm/timer.h"
#include "platform/core/core.h"

struct PortRecord;
struct ModemRecord;

struct DoorStateRecord {
  pc::u8 NodeNumber = 0;
  pc::u8 FirstSwitchIndex = 1;

  // Status bar.
  pc::u8 BarNormalColor = 0;
  pc::u8 BarHighlightColor = 4;
  pc::u8 BarBackColor = 15;
  pc::u8 BarPage = 0;
  pc::u8 BarShown = 0;
  pc::u8 BarHighlightOn = 0;
  pc::u8 TallScreen = 0;

  // Expansion switches of the output pipeline.
  pc::u8 MacrosOn = 1;
  pc::u8 PipeCodesOn = 1;
  pc::u8 ColorCodesOn = 1;

  pc::PStr<79> BbsDir;
  pc::String AboutLine;

  pc::u8 DropFileLoaded = 0;
  pc::u8 SysopKeysOff = 0;
  pc::u8 ConfigLoaded = 0;
  pc::u8 TimeCheckOn = 1;
  pc::u8 MonoScreen = 0;
  pc::u8 AnsiOn = 0;
  pc::u8 LocalMode = 1;
  pc::u8 CarrierCheck = 1;
  pc::u8 QuietMode = 0;
  pc::u8 KeyFromCaller = 0;
  pc::u8 InputAborted = 0;
  pc::u8 TrapErrors = 1;

  pc::u16 InactivityLimit = 180;
  pc::u16 InactivityWarnAt = 120;
  pc::u16 PortBufferSizes[2] = {5000, 5000};
  // Interrupt vector of IRQ 2..15: 08h + n for IRQ 2..7, 70h + (n - 8) above.
  pc::u8 IrqVectors[14] = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x70,
                           0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77};

  pc::i16 TimeLimit = 0;
  pc::u16 StartHour = 0;
  pc::u16 StartMinute = 0;
  EventTimer InactivityTimer;
  pc::u8 TimeWarned = 0;
  pc::u8 InactivityWarned = 0;

  pc::u8 UartInUse = 0;
  PortRecord* PortHandle = nullptr;
  ModemRecord* ModemHandle = nullptr;
  // The port's registers and vector while a DOS shell runs.
  UartState ShellUartState;

  void (*SavedExitProc)() = nullptr;
  pc::u8 SavedTextAttr = 0x07;
  pc::u8 SavedVideoMode = 3;
};

extern DoorStateRecord DoorState;

// Puts every field back to its initial value (tests, and start-up).
void DoorStateReset();
