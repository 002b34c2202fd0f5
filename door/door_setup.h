// What the door learns from the command line and the board's drop files at
// start-up, and writes back to them at exit.
#pragma once
#include "platform/core/core.h"

// The switches (first pass), BbsDir, the UserRecord and the BoardConfig,
// then the switches again (second pass). Fills DoorState.
void ReadDoorSetup();
// The UserRecord and BoardConfig written back at exit (when they were
// read); false when one of them could not be written (it was reported).
bool WriteBackDropFiles();

// The drop-file fields the door's start-up and its terminal use.
pc::u8 DropCommDriver();    // UserRecord CommDriver: 3 FOSSIL, else UART
pc::u8 DropComPort();       // UserRecord ComPort: 1..8 for COM1..COM8
pc::u16 DropPortBase();     // BoardConfig PortBase, 0 = standard
pc::u8 DropPortIrq();       // BoardConfig PortIrq, 0 = standard
