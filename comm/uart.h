// The UART driver: 8250/16450/16550/16550A serial controllers programmed
// directly through their I/O ports and the 8259 interrupt controllers.
// UseUartDriver (comm/port.h) puts its 29 operations into the driver table.
#pragma once
#include "comm/port.h"
#include "platform/core/core.h"

// Standard addresses by com number (0 = COM1 ... 7 = COM8).
extern pc::u16 ComBase[8];
extern pc::u8 ComIrq[8];
extern pc::u8 ComVector[8];
constexpr int ComCount = 8;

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
// Where the driver clears the chip's pending requests (open, close, a new
// rate): whatever the chip has received is the caller's type-ahead and
// goes into the receive ring, not away.
void UartKeepReceived(PortRecord* p);

// Module start-up: fills the driver table, sets up the eight interrupt
// entry points and marks their slots free.
void UartStartup();

// ---- inside the driver ------------------------------------------------------

// Register offsets from the base address.
constexpr pc::u16 UartData = 0;     // receive / transmit; divisor low with DLAB
constexpr pc::u16 UartIer = 1;      // interrupt enable; divisor high with DLAB
constexpr pc::u16 UartIir = 2;      // interrupt identification (read)
constexpr pc::u16 UartFcr = 2;      // FIFO control (write)
constexpr pc::u16 UartLcr = 3;
constexpr pc::u16 UartMcr = 4;
constexpr pc::u16 UartLsr = 5;
constexpr pc::u16 UartMsr = 6;
constexpr pc::u16 UartScratch = 7;

constexpr pc::u8 LcrDlab = 128;
constexpr pc::u8 LcrBreak = 64;
constexpr pc::u8 LsrDataReady = 1;
constexpr pc::u8 LsrBreak = 16;
constexpr pc::u8 LsrThre = 32;
constexpr pc::u8 LsrTemt = 64;
constexpr pc::u8 McrDtr = 1;
constexpr pc::u8 McrRts = 2;
constexpr pc::u8 McrOut2 = 8;
constexpr pc::u8 IerIdle = 13;     // received data, line status, modem status
constexpr pc::u8 IerSending = 15;  // and transmit holding register empty
constexpr pc::u8 IirFifoBits = 192;
constexpr pc::i32 UartDivisorBase = 115200;

// The 8259s: mask registers and end-of-interrupt ports.
constexpr pc::u16 PicMasterCmd = 0x20;
constexpr pc::u16 PicMasterMask = 0x21;
constexpr pc::u16 PicSlaveCmd = 0xA0;
constexpr pc::u16 PicSlaveMask = 0xA1;
constexpr pc::u8 PicEoi = 0x20;
constexpr pc::u8 PicCascadeBit = 4;

// A register of the port's UART. The handler makes several accesses for
// every byte it moves, so they inline.
inline pc::u8 UartIn(const PortRecord* p, pc::u16 reg) { return pc::PortIn8(pc::u16(p->Base + reg)); }
inline void UartOut(const PortRecord* p, pc::u16 reg, pc::u8 v) { pc::PortOut8(pc::u16(p->Base + reg), v); }

// The quick test and the enable test: something UART-like answers at base.
bool UartPresent(pc::u16 base);
// Writes the COM3/COM4 addresses Com34AddressMode asks for.
void UartApplyCom34(pc::u8 com);

// The eight interrupt slots (1 to 8): slot k's entry point services
// PortTable entry k.
constexpr int UartSlotCount = 8;
extern bool UartSlotUsed[UartSlotCount + 1];
pc::FarPtr UartEntryPoint(int slot);
void UartSetupEntryPoints();

// The driver's slots (slot 18 is PortReportErrorCommon).
driver_op::Open UartPortOpen;
driver_op::OpenKeep UartPortOpenKeep;
driver_op::Close UartPortClose;
driver_op::SetLine UartPortSetLine;
driver_op::GetLine UartPortGetLine;
driver_op::SetModem UartPortSetModem;
driver_op::GetModem UartPortGetModem;
driver_op::GetChar UartPortGetChar;
driver_op::PeekChar UartPortPeekChar;
driver_op::PutChar UartPortPutChar;
driver_op::StartTransmit UartPortStartTransmit;
driver_op::CharReady UartPortCharReady;
driver_op::TxReady UartPortTxReady;
driver_op::SendBreak UartPortSendBreak;
driver_op::Activate UartPortActivate;
driver_op::Deactivate UartPortDeactivate;
driver_op::SaveState UartPortSaveState;
driver_op::RestoreState UartPortRestoreState;
driver_op::LineStatus UartPortLineStatus;
driver_op::ModemStatus UartPortModemStatus;
driver_op::SetHwFlow UartPortSetHwFlow;
driver_op::HwFlowState UartPortHwFlowState;
driver_op::SetSwFlow UartPortSetSwFlow;
driver_op::SwFlowState UartPortSwFlowState;
driver_op::SetFlowChars UartPortSetFlowChars;
driver_op::BufferStatus UartPortBufferStatus;
driver_op::FlushBuffers UartPortFlushBuffers;
driver_op::SetUart UartPortSetUart;

// Writes the saved registers, FIFO state and vector back (the restore
// without the status reads that slot 17 adds).
void UartWriteState(PortRecord* p, const UartState& s);
