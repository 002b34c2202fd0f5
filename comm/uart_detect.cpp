// Telling UART types apart, switching the 16550A FIFO, recognising PS/2
// machines.
#include "comm/uart.h"
#include "platform/cpu.h"
#include "platform/iobus.h"
#include "platform/memory.h"

using pc::u16;
using pc::u8;

bool UartFifoOn(u16) { return false; }
void UartSetFifo(u16, bool, u8) {}
u8 UartType(u16, bool) { return UartNone; }
bool IsPs2Machine() { return false; }
