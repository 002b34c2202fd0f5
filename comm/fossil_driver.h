// The FOSSIL driver: the serial line through a resident FOSSIL driver on
// int 14h instead of the UART. The resident driver owns the buffers, the
// interrupts and the flow control; each table operation becomes one or two
// int 14h requests, and the record's line and modem status copies follow
// the replies. UseFossilDriver puts its operations into the driver table.
#pragma once
#include "comm/port.h"
#include "platform/core/core.h"

void UseFossilDriver();

// ---- inside the driver ------------------------------------------------------

constexpr pc::u8 FossilVector = 0x14;
constexpr pc::u16 FossilSignature = 0x1954;
constexpr pc::u16 FossilInfoSize = 21;  // as this driver asks for it
constexpr pc::u16 FossilNoSize = 65535;  // InSize and OutSize: no local buffer
constexpr int FossilFirstEntry = 9;      // PortTable entries of FOSSIL ports
constexpr int FossilLastEntry = 36;

// The 3-bit baud code of function 00h, from baud div 10; false when the
// rate has none.
bool FossilBaudCode(pc::i32 baud, pc::u8& code);
pc::i32 FossilBaudFromCode(pc::u8 code);

// Function 00h's parameter byte.
pc::u8 FossilLineByte(pc::u8 baud_code, pc::u8 parity_code, pc::u8 data_bits, pc::u8 stop_bits);

// One request: AH the function, DX the port's FOSSIL number.
pc::Registers FossilRequest(const PortRecord* p, pc::u8 function, pc::Registers r = {});
// Function 03h into ModemStatus (AL) and LineStatus (AH).
void FossilStatus(PortRecord* p);

// Function 1Bh's block, as this driver reads it.
struct FossilInfoBlock {
  pc::u8 bytes[FossilInfoSize];
  pc::u16 ReceiveSize() const { return Word(8); }
  pc::u16 ReceiveFree() const { return Word(10); }
  pc::u16 TransmitSize() const { return Word(12); }
  pc::u16 TransmitFree() const { return Word(14); }
  pc::u8 BaudCode() const { return pc::u8(bytes[18] >> 5); }

 private:
  pc::u16 Word(int at) const { return pc::u16(bytes[at] | bytes[at + 1] << 8); }
};
// Fills the block with 255 and asks for it.
void FossilInfo(const PortRecord* p, FossilInfoBlock& block);

// The driver's slots (slot 10 stays as it was, slot 18 is
// PortReportErrorCommon).
driver_op::Open FossilPortOpen;
driver_op::OpenKeep FossilPortOpenKeep;
driver_op::Close FossilPortClose;
driver_op::SetLine FossilPortSetLine;
driver_op::GetLine FossilPortGetLine;
driver_op::SetModem FossilPortSetModem;
driver_op::GetModem FossilPortGetModem;
driver_op::GetChar FossilPortGetChar;
driver_op::PeekChar FossilPortPeekChar;
driver_op::PutChar FossilPortPutChar;
driver_op::CharReady FossilPortCharReady;
driver_op::TxReady FossilPortTxReady;
driver_op::SendBreak FossilPortSendBreak;
driver_op::Activate FossilPortActivate;
driver_op::Deactivate FossilPortDeactivate;
driver_op::SaveState FossilPortSaveState;
driver_op::RestoreState FossilPortRestoreState;
driver_op::LineStatus FossilPortLineStatus;
driver_op::ModemStatus FossilPortModemStatus;
driver_op::SetHwFlow FossilPortSetHwFlow;
driver_op::HwFlowState FossilPortHwFlowState;
driver_op::SetSwFlow FossilPortSetSwFlow;
driver_op::SwFlowState FossilPortSwFlowState;
driver_op::SetFlowChars FossilPortSetFlowChars;
driver_op::BufferStatus FossilPortBufferStatus;
driver_op::FlushBuffers FossilPortFlushBuffers;
driver_op::SetUart FossilPortSetUart;
