// The UART driver's table filling and module start-up.
#include "comm/uart.h"

using pc::u16;
using pc::u8;

u16 ComBase[8] = {0x03F8, 0x02F8, 0x03E8, 0x02E8, 0x4220, 0x4228, 0x5220, 0x5228};
u8 ComIrq[8] = {4, 3, 4, 3, 3, 3, 3, 3};
u8 ComVector[8] = {0x0C, 0x0B, 0x0C, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B};
u8 Com34AddressMode = 2;

void UseUartDriver() { UseNoDriver(); }
void UartStartup() { UseUartDriver(); }
void UartInterrupt(PortRecord*) {}
void UartTransmit(PortRecord*) {}
void UartSendNow(PortRecord*, u8) {}
