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

// The driver's slots.
void FossilPortOpen(PortRecord*& p, pc::u8 com, pc::i32 baud, pc::u8 parity, pc::u8 data_bits,
                    pc::u8 stop_bits, pc::u16 in_size, pc::u16 out_size, pc::u16 options);
void FossilPortOpenKeep(PortRecord*& p, pc::u8 com, pc::u16 in_size, pc::u16 out_size);
void FossilPortClose(PortRecord*& p);
void FossilPortSetLine(PortRecord* p, pc::i32 baud, pc::u8 parity, pc::u8 data_bits, pc::u8 stop_bits);
void FossilPortGetLine(PortRecord* p, pc::i32& baud, pc::u8& parity, pc::u8& data_bits,
                       pc::u8& stop_bits, bool from_hardware);
void FossilPortSetModem(PortRecord* p, bool dtr, bool rts);
void FossilPortGetModem(PortRecord* p, bool& dtr, bool& rts);
void FossilPortGetChar(PortRecord* p, pc::u8& b);
void FossilPortPeekChar(PortRecord* p, pc::u8& b, pc::u16 index);
void FossilPortPutChar(PortRecord* p, pc::u8 b);
bool FossilPortCharReady(PortRecord* p);
bool FossilPortTxReady(PortRecord* p);
void FossilPortSendBreak(PortRecord* p);
void FossilPortActivate(PortRecord* p, bool hook_vector);
void FossilPortDeactivate(PortRecord* p, bool restore_vector);
void FossilPortSaveState(PortRecord* p, UartState& s);
void FossilPortRestoreState(PortRecord* p, UartState& s);
pc::u8 FossilPortLineStatus(PortRecord* p);
pc::u8 FossilPortModemStatus(PortRecord* p);
void FossilPortSetHwFlow(PortRecord* p, bool enable, pc::u16 full, pc::u16 resume, pc::u16 options);
pc::u8 FossilPortHwFlowState(PortRecord* p);
void FossilPortSetSwFlow(PortRecord* p, bool enable, pc::u16 full, pc::u16 resume, pc::u8 options);
pc::u8 FossilPortSwFlowState(PortRecord* p);
void FossilPortSetFlowChars(PortRecord* p, pc::u8 xon, pc::u8 xoff, bool release);
void FossilPortBufferStatus(PortRecord* p, pc::u16& in_free, pc::u16& out_free, pc::u16& in_used,
                            pc::u16& out_used);
void FossilPortFlushBuffers(PortRecord* p, bool receive, bool transmit);
void FossilPortSetUart(pc::u8 com, pc::u16 base, pc::u8 irq, pc::u8 vector);
