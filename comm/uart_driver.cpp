// The UART driver's address tables, its table filling and start-up, and
// the slots that program the line and the modem control lines.
#include "comm/uart.h"
#include "platform/core/core.h"

using pc::i32;
using pc::u16;
using pc::u8;

// Holds each COM port's base, IRQ and vector, and turns line and modem settings into register
// writes that are mirrored in the port record. UartStartup must run before a port is opened
// through the driver table, because it fills that table and the interrupt entry points. An open
// port keeps the base and vector it was opened with, so a table change reaches those at the next
// open, while the IRQ is read again at each activation.
u16 ComBase[ComCount] = {0x03F8, 0x02F8, 0x03E8, 0x02E8, 0x4220, 0x4228, 0x5220, 0x5228};
u8 ComIrq[ComCount] = {4, 3, 4, 3, 3, 3, 3, 3};
u8 ComVector[ComCount] = {0x0C, 0x0B, 0x0C, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B};
u8 Com34AddressMode = 2;

namespace {

// Line control bits by parity (none, odd, even, mark, space), data bits
// (5 to 8) and stop bits (1, 2).
constexpr u8 ParityBits[5] = {0, 8, 24, 40, 56};
constexpr u8 DataBitsCode[4] = {0, 1, 2, 3};
constexpr u8 StopBitsCode[2] = {0, 4};
// Bounds the wait for an empty transmitter, which runs with interrupts off.
constexpr int GetLineTemtPolls = 30000;

}  // namespace

void UseUartDriver() {
  // The initialisers are positional, so their order is the slot order, counted from 0.
  Driver = DriverTable{
      UartPortOpen,         UartPortOpenKeep,     UartPortClose,         UartPortSetLine,
      UartPortGetLine,      UartPortSetModem,     UartPortGetModem,      UartPortGetChar,
      UartPortPeekChar,     UartPortPutChar,      UartPortStartTransmit, UartPortCharReady,
      UartPortTxReady,      UartPortSendBreak,    UartPortActivate,      UartPortDeactivate,
      UartPortSaveState,    UartPortRestoreState, PortReportErrorCommon, UartPortLineStatus,
      UartPortModemStatus,  UartPortSetHwFlow,    UartPortHwFlowState,   UartPortSetSwFlow,
      UartPortSwFlowState,  UartPortSetFlowChars, UartPortBufferStatus,  UartPortFlushBuffers,
      UartPortSetUart,
  };
}

void UartStartup() {
  UseUartDriver();
  UartSetupEntryPoints();
}

// A zero argument keeps the table entry, except that an IRQ or vector given alone also sets the
// other.
void UartPortSetUart(u8 com, u16 base, u8 irq, u8 vector) {
  PortError = 0;
  if (com >= ComCount) {
    PortError = PeBadArg;
    return;
  }
  if (base != 0) ComBase[com] = base;
  if (irq != 0) {
    ComIrq[com] = irq;
    // IRQ 4 gives vector 12 and IRQ 10 gives 114.
    if (vector == 0) ComVector[com] = u8(irq < 8 ? irq + 8 : irq + 104);
  }
  if (vector != 0) {
    ComVector[com] = vector;
    if (irq == 0) ComIrq[com] = u8(vector <= 15 ? vector - 8 : vector - 104);
  }
  // Mode 3 keeps the next open from overwriting these values; it covers COM3 and COM4 together.
  if (com == 2 || com == 3) Com34AddressMode = 3;
}

void UartPortSetLine(PortRecord* p, i32 baud, u8 parity, u8 data_bits, u8 stop_bits) {
  PortError = 0;
  if (baud != 0 && (baud < 10 || baud > UartDivisorBase)) {
    PortReportError(p, PeBadBaud + PeReported);
    return;
  }
  // A frame the line control register cannot express changes nothing.
  if (parity > 4 || data_bits < 5 || data_bits > 8 || stop_bits < 1 || stop_bits > 2) {
    PortReportError(p, PeBadArg + PeReported);
    return;
  }
  if (baud != 0) {
    u16 divisor = u16(UartDivisorBase / baud);
    pc::InterruptGuard off;
    // While DLAB is set, the data and interrupt enable addresses reach the divisor, so the handler
    // must not run. 9600 baud gives divisor 12.
    UartOut(p, UartLcr, LcrDlab);
    UartOut(p, UartData, u8(divisor));
    UartOut(p, UartIer, u8(divisor >> 8));
    UartOut(p, UartLcr, p->LineControl);
    p->Baud = baud;
  }
  // Even parity, 7 data bits and 1 stop bit give 24 + 2 + 0 = 26. The sum is at most 63, so DLAB
  // and break stay clear.
  p->LineControl = u8(ParityBits[parity] + DataBitsCode[data_bits - 5] + StopBitsCode[stop_bits - 1]);
  UartOut(p, UartLcr, p->LineControl);
  p->Parity = parity;
  p->DataBits = data_bits;
  p->StopBits = stop_bits;
  if (baud != 0) {
    // Assigned, not ORed as in the handler, so line errors gathered at the old rate are dropped.
    p->LineStatus = UartIn(p, UartLsr);
    p->ModemStatus = UartIn(p, UartMsr);
    UartKeepReceived(p);
    UartIn(p, UartIir);
  }
}

void UartPortGetLine(PortRecord* p, i32& baud, u8& parity, u8& data_bits, u8& stop_bits, bool from_hardware) {
  PortError = 0;
  if (from_hardware) {
    u8 lcr;
    u16 divisor;
    {
      pc::InterruptGuard off;
      // Switching DLAB while a byte is still shifting out can garble it.
      for (int i = 0; i < GetLineTemtPolls && (UartIn(p, UartLsr) & LsrTemt) == 0; ++i) {
      }
      lcr = UartIn(p, UartLcr);
      UartOut(p, UartLcr, u8(lcr | LcrDlab));
      divisor = u16(UartIn(p, UartData) | (UartIn(p, UartIer) << 8));
      UartOut(p, UartLcr, lcr);
    }
    // Divisor 96 gives 1200 baud; the test for 0 avoids a division by zero.
    p->Baud = divisor == 0 ? UartDivisorBase : UartDivisorBase / divisor;
    p->DataBits = u8((lcr & 3) + 5);
    p->StopBits = (lcr & 4) ? 2 : 1;
    // Undoes ParityBits: even parity is 24, and 24 >> 3 is 3. Even values have parity enable clear
    // and count as none.
    switch ((lcr >> 3) & 7) {
      case 1: p->Parity = 1; break;
      case 3: p->Parity = 2; break;
      case 5: p->Parity = 3; break;
      case 7: p->Parity = 4; break;
      default: p->Parity = 0; break;
    }
  }
  baud = p->Baud;
  parity = p->Parity;
  data_bits = p->DataBits;
  stop_bits = p->StopBits;
}

void UartPortSetModem(PortRecord* p, bool dtr, bool rts) {
  PortError = 0;
  // A dropped DTR ends the call: what the transmitter has already taken
  // goes out first.
  pc::Pc().CatchUp();
  pc::InterruptGuard off;
  // OUT2 stays set because on a PC it gates the UART's interrupt line.
  p->ModemControl = u8(McrOut2 | (dtr ? McrDtr : 0) | (rts ? McrRts : 0));
  UartOut(p, UartMcr, p->ModemControl);
}

void UartPortGetModem(PortRecord* p, bool& dtr, bool& rts) {
  PortError = 0;
  u8 v = UartIn(p, UartMcr);
  p->ModemControl = v;
  dtr = (v & McrDtr) != 0;
  rts = (v & McrRts) != 0;
}

void UartPortSendBreak(PortRecord* p) {
  PortError = 0;
  u8 lcr = UartIn(p, UartLcr);
  pc::InterruptGuard off;
  while ((UartIn(p, UartLsr) & LsrThre) == 0) {
  }
  // The zero byte times the break: once it has moved to the shift register the break bit goes on,
  // and it comes off when the transmitter is empty.
  UartOut(p, UartData, 0);
  while ((UartIn(p, UartLsr) & LsrThre) == 0) {
  }
  UartOut(p, UartLcr, u8(lcr | LcrBreak));
  while ((UartIn(p, UartLsr) & LsrTemt) == 0) {
  }
  UartOut(p, UartLcr, lcr);
}

// The status queries leave PortError alone: waits call them in loops.
u8 UartPortLineStatus(PortRecord* p) {
  // Reading the register clears the chip's error bits, so the record keeps them for
  // UartPortGetChar to report.
  p->LineStatus = UartIn(p, UartLsr);
  return p->LineStatus;
}

u8 UartPortModemStatus(PortRecord* p) {
  // Answers from the record, since reading the chip would clear its change bits.
  return p->ModemStatus;
}
