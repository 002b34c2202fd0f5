#include "door/door_setup.h"

// Placeholders until the board files are read: no drop file is found, so
// the door runs locally, and nothing is written back.
void ReadDoorSetup() {}
void WriteBackDropFiles() {}

pc::u8 DropCommDriver() { return 0; }
pc::u8 DropComPort() { return 1; }
pc::u16 DropPortBase() { return 0; }
pc::u8 DropPortIrq() { return 0; }
pc::u16 DoorScreenLength() { return 24; }
