// The UART driver: 8250/16450/16550/16550A serial controllers programmed
// directly through their I/O ports and the 8259 interrupt controllers.
// UseUartDriver (comm/port.h) puts its 29 operations into the driver table.
#pragma once
#include "comm/port.h"
#include "platform/types.h"

// Standard addresses by com number (0 = COM1 ... 7 = COM8).
extern pc::u16 ComBase[8];
extern pc::u8 ComIrq[8];
extern pc::u8 ComVector[8];

// How COM3/COM4 get their addresses at every open: 0 always the PS/2
// values, 1 always the standard ones, 2 PS/2 values on PS/2 machines,
// 3 the tables as they stand (set by PortSetUart).
extern pc::u8 Com34AddressMode;

// UartType results.
constexpr pc::u8 UartNone = 0;
constexpr pc::u8 Uart8250B = 1;
constexpr pc::u8 Uart16450 = 2;  // or 8250A
constexpr pc::u8 Uart16550 = 3;
constexpr pc::u8 Uart16550A = 4;

bool IsPs2Machine();
pc::u8 UartType(pc::u16 base, bool check_presence);
bool UartFifoOn(pc::u16 base);
void UartSetFifo(pc::u16 base, bool enable, pc::u8 level);

// Interrupt level (called with interrupts disabled).
void UartInterrupt(PortRecord* p);
void UartTransmit(PortRecord* p);
void UartSendNow(PortRecord* p, pc::u8 b);

// Module start-up: fills the driver table, sets up the eight interrupt
// entry points and marks their slots free.
void UartStartup();
