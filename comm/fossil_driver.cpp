// The FOSSIL driver's table filling and its slots, each one or two int 14h
// requests to the resident driver.
#include "comm/fossil_driver.h"

#include <new>

#include "platform/core/core.h"
#include "platform/dos/dos.h"

using pc::i32;
using pc::u16;
using pc::u32;
using pc::u8;

namespace {

// Function numbers.
constexpr u8 FnSetLine = 0x00;
constexpr u8 FnTransmitWait = 0x01;
constexpr u8 FnReceiveWait = 0x02;
constexpr u8 FnStatus = 0x03;
constexpr u8 FnInit = 0x04;
constexpr u8 FnDtr = 0x06;
constexpr u8 FnPurgeOut = 0x09;
// The purge and transmit functions tell the driver's two buffers apart: 09h empties the output
// side and 0Ah the input side.
constexpr u8 FnPurgeIn = 0x0A;
constexpr u8 FnTransmitNoWait = 0x0B;
constexpr u8 FnPeek = 0x0C;
constexpr u8 FnFlow = 0x0F;
constexpr u8 FnInfo = 0x1B;

// Status bits of AH.
constexpr u8 StatDataReady = 1;
constexpr u8 StatTxRoom = 32;
constexpr u8 StatReceiveError = 7;  // all three low bits: nothing was received

// Function 0Fh flow bits.
constexpr u8 FlowObeyXoff = 1;
constexpr u8 FlowCtsRts = 2;
constexpr u8 FlowSendXoff = 8;

// SwFlow bits of the record.
constexpr u8 SwSendXoff = 1;
constexpr u8 SwObeyXoff = 2;

// The rates function 00h can set, by baud div 10.
struct BaudCodeEntry {
  // The rate divided by ten, as FossilBaudCode compares it: 1920 stands for 19200.
  i32 tens;
  u8 code;
};
constexpr BaudCodeEntry BaudCodes[] = {
    {30, 2}, {60, 3}, {120, 4}, {240, 5}, {480, 6}, {960, 7}, {1920, 0}, {3840, 1},
};
// The inverse of BaudCodes, indexed by code; the two tables must stay in step. Codes 0 and 1 are
// the fast rates 19200 and 38400, so the codes do not rise with the speed.
constexpr i32 BaudByCode[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};

// Parity 0 none, 1 odd, 2 even as function 00h codes them.
constexpr u8 ParityCodes[3] = {0, 1, 3};

// The information block lives in the program's own memory while the
// request runs: the PSP's default FCB area, which this program never uses
// for FCBs.
pc::FarPtr InfoBlockAddress() { return pc::FarPtr{pc::dos::CurrentPsp(), 0x5C}; }

// The record and function 0Fh number the same two wishes differently, so the bits are translated
// one by one: SwFlow 3 (send and obey) becomes 8 + 1 = 9.
u8 FlowFromSwFlow(u8 sw_flow) {
  return u8(((sw_flow & SwObeyXoff) ? FlowObeyXoff : 0) | ((sw_flow & SwSendXoff) ? FlowSendXoff : 0));
}

// Undoes FossilPortOpenKeep. The table index is copied out first because the record is gone once
// its destructor has run, and the destructor is called by hand because the record was built by
// placement new in checked memory. The table entry and the caller's pointer both end up null, so
// neither is left pointing at freed memory.
void FreeRecord(PortRecord*& p) {
  int index = p->TableIndex;
  void* block = p;
  p->~PortRecord();
  FreeMemChecked(block, sizeof(PortRecord));
  if (index >= FossilFirstEntry && index <= FossilLastEntry) PortTable[index] = nullptr;
  p = nullptr;
}

}  // namespace

void UseFossilDriver() {
  // The entries are positional and must follow the field order of DriverTable. The table is built
  // whole before it replaces Driver, which is why one entry can still be read from the old one.
  DriverTable t{
      FossilPortOpen,         FossilPortOpenKeep,     FossilPortClose,         FossilPortSetLine,
      FossilPortGetLine,      FossilPortSetModem,     FossilPortGetModem,      FossilPortGetChar,
      FossilPortPeekChar,     FossilPortPutChar,      Driver.PortStartTransmit, FossilPortCharReady,
      FossilPortTxReady,      FossilPortSendBreak,    FossilPortActivate,      FossilPortDeactivate,
      FossilPortSaveState,    FossilPortRestoreState, PortReportErrorCommon,   FossilPortLineStatus,
      FossilPortModemStatus,  FossilPortSetHwFlow,    FossilPortHwFlowState,   FossilPortSetSwFlow,
      FossilPortSwFlowState,  FossilPortSetFlowChars, FossilPortBufferStatus,  FossilPortFlushBuffers,
      FossilPortSetUart,
  };
  // Slot 10 keeps what it held: nothing starts a FOSSIL's transmitter.
  Driver = t;
}

// ---- requests -------------------------------------------------------------------

bool FossilBaudCode(i32 baud, u8& code) {
  for (const BaudCodeEntry& e : BaudCodes) {
    // Integer division makes the match loose: 9600 to 9609 all give 960 and so code 7. When
    // nothing matches, code is left untouched.
    if (e.tens == baud / 10) {
      code = e.code;
      return true;
    }
  }
  return false;
}

// The mask keeps the index inside the eight entries whatever byte is passed.
i32 FossilBaudFromCode(u8 code) { return BaudByCode[code & 7]; }

u8 FossilLineByte(u8 baud_code, u8 parity_code, u8 data_bits, u8 stop_bits) {
  // Rate in bits 5-7, parity in 3-4, stop bits in 2, data bits in 0-1. For 9600 baud, no parity, 8
  // data bits and 1 stop bit: 7 * 32 + 0 + 0 + 3 = 227. Nothing is masked here, so the caller must
  // have checked the ranges.
  return u8((baud_code << 5) + (parity_code << 3) + ((stop_bits - 1) << 2) + (data_bits - 5));
}

// The registers come in by value and the reply goes back as a new set. AH and DX are overwritten
// here, so callers fill in just the others, such as AL.
pc::Registers FossilRequest(const PortRecord* p, u8 function, pc::Registers r) {
  r.set_ah(function);
  r.dx = p->ComNumber;
  pc::Intr(FossilVector, r);
  return r;
}

void FossilStatus(PortRecord* p) {
  pc::Registers r = FossilRequest(p, FnStatus);
  p->ModemStatus = r.al();
  p->LineStatus = r.ah();
}

void FossilInfo(const PortRecord* p, FossilInfoBlock& block) {
  const pc::FarPtr at = InfoBlockAddress();
  // Bytes the resident driver does not write stay 255, so an unfilled size or free count reads as
  // 65535 and an unfilled rate as code 7.
  for (u8& b : block.bytes) b = 255;
  pc::MemWrite(at, block.bytes, FossilInfoSize);
  pc::Registers r;
  // ES:DI tells the driver where to put the block and CX how many bytes it may write, so it stays
  // inside the 21 reserved for it.
  r.es = at.seg;
  r.di = at.ofs;
  r.cx = FossilInfoSize;
  FossilRequest(p, FnInfo, r);
  pc::MemRead(at, block.bytes, FossilInfoSize);
}

// ---- open, close, line ----------------------------------------------------------

void FossilPortOpenKeep(PortRecord*& p, u8 com, u16, u16) {
  PortError = 0;
  pc::Registers init;
  init.bx = 0;
  init.dx = com;
  init.set_ah(FnInit);
  pc::Intr(FossilVector, init);
  if (init.ax != FossilSignature) {
    PortError = PeNoFossil;  // the caller's pointer stays as it was
    return;
  }
  // From here on a failure leaves the caller with null, unlike the missing driver above.
  p = nullptr;
  void* block = nullptr;
  if (!GetMemChecked(block, sizeof(PortRecord))) {
    PortError = PeNoMemory;
    return;
  }
  // Index 0 means that no entry in the FOSSIL range is free; the memory just taken is then given
  // back.
  const int index = PortTableFree(FossilFirstEntry, FossilLastEntry);
  if (index == 0) {
    FreeMemChecked(block, sizeof(PortRecord));
    PortError = PeNoEntry;
    return;
  }
  PortRecord* r = new (block) PortRecord;
  r->ComNumber = com;
  r->ModemControl = 0;
  r->SwFlow = 0;
  r->TxHeldByXoff = false;
  r->XoffSent = false;
  r->XonChar = 17;
  r->XoffChar = 19;
  r->HwCheck = 0;
  r->HwMask = 0;
  r->RxHeld = false;
  r->TxHeld = 0;
  r->Options = FossilDefaultOptions;
  r->Peekable = false;
  r->BreakSeen = false;
  r->TxIdle = true;
  r->Buffered = false;
  r->LineStatus = 0;
  r->CloseProc = FossilPortClose;
  r->ErrorProc = PortDefaultErrorProc;
  r->ErrorData = 0;
  r->AbortFunc = PortDefaultAbortFunc;
  r->StripClass = false;
  r->InSize = r->OutSize = FossilNoSize;
  r->InCount = r->OutCount = 0;
  r->TableIndex = u8(index);
  PortTable[index] = r;
  // The record's own fields are passed as the output references, so this call fills them in. The
  // caller's pointer is set after it, once the record is complete.
  FossilPortGetLine(r, r->Baud, r->Parity, r->DataBits, r->StopBits, true);
  p = r;
}

void FossilPortOpen(PortRecord*& p, u8 com, i32 baud, u8 parity, u8 data_bits, u8 stop_bits, u16 in_size,
                    u16 out_size, u16 options) {
  // The sizes have no effect, as the resident driver owns the buffers.
  FossilPortOpenKeep(p, com, in_size, out_size);
  if (PortError != 0) return;
  FossilPortSetLine(p, baud, parity, data_bits, stop_bits);
  if (PortError != 0) {
    // The error is saved across the release so that the caller learns why the line could not be
    // set. The caller's pointer is null afterwards.
    const u16 code = PortError;
    FreeRecord(p);
    PortError = code;
    return;
  }
  // Protected bits keep the value the record was opened with; the caller decides the rest.
  p->Options = u16((options & ~ProtectedOptions) | (p->Options & ProtectedOptions));
}

// The board keeps using its FOSSIL after the door: no deinitialisation.
void FossilPortClose(PortRecord*& p) {
  // FreeRecord nulls the pointer, so closing twice through the same variable does nothing the
  // second time.
  if (p == nullptr) return;
  FreeRecord(p);
}

void FossilPortSetLine(PortRecord* p, i32 baud, u8 parity, u8 data_bits, u8 stop_bits) {
  PortError = 0;
  u8 code = 0;
  // Baud 0 means keep the present rate and change just the frame; its code is looked up again
  // because the parameter byte carries rate and frame together.
  if (baud == 0) {
    if (!FossilBaudCode(p->Baud, code)) code = 0;
  } else if (!FossilBaudCode(baud, code)) {
    PortReportError(p, PeBadBaud);
    return;
  }
  if (parity > 2) {
    PortReportError(p, PeBadParity);
    return;
  }
  // A frame outside 5-8 data bits and 1-2 stop bits would spill into the
  // parity and baud fields of the parameter byte.
  if (data_bits < 5 || data_bits > 8 || stop_bits < 1 || stop_bits > 2) {
    PortReportError(p, PeBadArg + PeReported);
    return;
  }
  pc::Registers r;
  r.set_ah(FnSetLine);
  r.set_al(FossilLineByte(code, ParityCodes[parity], data_bits, stop_bits));
  // The request is built by hand because FossilRequest would pass the whole ComNumber, while here
  // just its low three bits go into DX.
  r.dx = u16(p->ComNumber & 7);
  const u16 before = r.ax;
  pc::Intr(FossilVector, r);
  // The reply is a status in AX, so an AX that comes back unchanged is taken as nobody having
  // answered. With the 227 of the example at FossilLineByte, AX goes in as 00E3h, and 00E3h coming
  // back is reported as PeFossilLine.
  if (r.ax == before) {
    PortReportError(p, PeFossilLine);
    return;
  }
  // The record changes after the driver has answered, so a refused setting leaves the old values
  // in place.
  if (baud != 0) p->Baud = baud;
  p->Parity = parity;
  p->DataBits = data_bits;
  p->StopBits = stop_bits;
}

void FossilPortGetLine(PortRecord* p, i32& baud, u8& parity, u8& data_bits, u8& stop_bits, bool from_hardware) {
  PortError = 0;
  if (!from_hardware) {
    baud = p->Baud;
    parity = p->Parity;
    data_bits = p->DataBits;
    stop_bits = p->StopBits;
    return;
  }
  FossilInfoBlock block;
  FossilInfo(p, block);
  // Just the rate is read from the driver; the frame is given as 8 data bits, no parity, 1 stop
  // bit, whatever was set before.
  baud = FossilBaudFromCode(block.BaudCode());
  parity = 0;
  data_bits = 8;
  stop_bits = 1;
}

// ---- modem lines ------------------------------------------------------------------

void FossilPortSetModem(PortRecord* p, bool dtr, bool rts) {
  PortError = 0;
  pc::Registers r;
  r.set_al(dtr ? 1 : 0);
  FossilRequest(p, FnDtr, r);
  // RTS belongs to the resident driver's flow control; only the wish is kept.
  p->ModemControl = u8((p->ModemControl & ~3) | (dtr ? 1 : 0) | (rts ? 2 : 0));
}

void FossilPortGetModem(PortRecord* p, bool& dtr, bool& rts) {
  // The lines cannot be read back, so the error is reported and both are given as on.
  PortReportError(p, PeNotOffered);
  dtr = true;
  rts = true;
}

u8 FossilPortLineStatus(PortRecord* p) {
  FossilStatus(p);
  return p->LineStatus;
}

u8 FossilPortModemStatus(PortRecord* p) {
  FossilStatus(p);
  return p->ModemStatus;
}

void FossilPortSendBreak(PortRecord* p) { PortReportError(p, PeNotOffered); }

// A FOSSIL port has no activation state: the DOS shell leaves it as it is.
void FossilPortActivate(PortRecord*, bool) {}
void FossilPortDeactivate(PortRecord*, bool) {}
void FossilPortSaveState(PortRecord*, UartState&) {}
void FossilPortRestoreState(PortRecord*, UartState&) {}

void FossilPortSetUart(u8, u16, u8, u8) { PortError = PeNotOffered; }  // no port to report to

// ---- bytes ----------------------------------------------------------------------------

bool FossilPortCharReady(PortRecord* p) {
  FossilStatus(p);
  return (p->LineStatus & StatDataReady) != 0;
}

bool FossilPortTxReady(PortRecord* p) {
  FossilStatus(p);
  return (p->LineStatus & StatTxRoom) != 0;
}

void FossilPortGetChar(PortRecord* p, u8& b) {
  PortError = 0;
  // The receive function waits for a character, so the status is asked first; without this an
  // empty buffer would hold up the program. In that case b is left as it was.
  if (!FossilPortCharReady(p)) {
    PortReportError(p, PeNoChar + PeReported);
    return;
  }
  pc::Registers r = FossilRequest(p, FnReceiveWait);
  // All three bits must be set together to mean a timeout; one or two of them alone still deliver
  // the character.
  if ((r.ah() & StatReceiveError) == StatReceiveError) {
    b = 255;
    PortReportError(p, PeTimeout + PeReported);
    return;
  }
  b = r.al();
  p->LineStatus = r.ah();
}

void FossilPortPeekChar(PortRecord* p, u8& b, u16 index) {
  PortError = 0;
  // Index 1 is the next character, and the driver can look no further ahead.
  if (index != 1) {
    b = 255;
    PortReportError(p, PeBadArg + PeReported);
    return;
  }
  pc::Registers r = FossilRequest(p, FnPeek);
  if (r.ah() == 0xFF) {
    PortReportError(p, PeNoChar + PeReported);
    return;
  }
  p->LineStatus = r.ah();
  b = r.al();
}

void FossilPortPutChar(PortRecord* p, u8 b) {
  PortError = 0;
  const bool wait = (p->Options & OptFossilWait) != 0;
  pc::Registers r;
  r.set_al(b);
  r = FossilRequest(p, wait ? FnTransmitWait : FnTransmitNoWait, r);
  // Just the request that does not wait can be refused: AX 0 means that the character was not
  // taken, and the caller must send it again.
  if (!wait && r.ax == 0) {
    PortReportError(p, PeOverflow + PeReported);
    return;
  }
  p->ModemStatus = r.al();
  p->LineStatus = r.ah();
}

// ---- flow control ---------------------------------------------------------------------

void FossilPortSetHwFlow(PortRecord* p, bool enable, u16, u16, u16 options) {
  PortError = 0;
  pc::Registers r;
  if (enable) {
    // The resident driver's handshake is RTS and CTS together or nothing.
    if ((options & 2) == 0 || (options & 8) == 0) {
      PortReportError(p, PeBadArg);
      return;
    }
    // Function 0Fh sets all flow control at once, so the Xon/Xoff bits go along or they would be
    // switched off. With SwFlow 3 the byte is 2 + 9 = 11.
    r.set_al(u8(FlowCtsRts | FlowFromSwFlow(p->SwFlow)));
    FossilRequest(p, FnFlow, r);
    // HwMask serves here as a plain on/off mark, read by FossilPortHwFlowState and
    // FossilPortSetSwFlow.
    p->HwMask = 1;
  } else {
    r.set_al(FlowFromSwFlow(p->SwFlow));
    FossilRequest(p, FnFlow, r);
    p->HwMask = 0;
  }
}

u8 FossilPortHwFlowState(PortRecord* p) { return p->HwMask == 1 ? 1 : 0; }

void FossilPortSetSwFlow(PortRecord* p, bool enable, u16, u16, u8 options) {
  PortError = 0;
  // The hardware handshake is sent again for the same reason as in FossilPortSetHwFlow: obeying
  // Xoff with the handshake on gives 1 + 2 = 3.
  const u8 hw = p->HwMask == 1 ? FlowCtsRts : 0;
  pc::Registers r;
  if (enable) {
    r.set_al(u8(FlowFromSwFlow(options) | hw));
    FossilRequest(p, FnFlow, r);
    p->SwFlow = options;
  } else {
    r.set_al(hw);
    FossilRequest(p, FnFlow, r);
    p->SwFlow = 0;
  }
}

// The stored options double as the state, so enabling with options 0 reads as off.
u8 FossilPortSwFlowState(PortRecord* p) { return p->SwFlow != 0 ? 1 : 0; }

void FossilPortSetFlowChars(PortRecord* p, u8, u8, bool) { PortReportError(p, PeNotOffered); }

// ---- buffers ----------------------------------------------------------------------------

void FossilPortBufferStatus(PortRecord* p, u16& in_free, u16& out_free, u16& in_used, u16& out_used) {
  PortError = 0;
  FossilInfoBlock block;
  FossilInfo(p, block);
  const u16 tx_size = block.TransmitSize();
  const u16 tx_free = block.TransmitFree();
  in_free = block.ReceiveFree();
  if (p->Options & OptFossilTrueFree) {
    out_free = tx_free;
    // With OptFossilReserve, one missing byte counts as an empty buffer: 4095 free of 4096 is
    // given as 4096.
    if ((p->Options & OptFossilReserve) && tx_free == u16(tx_size - 1)) out_free = tx_size;
  } else {
    // Only "nearly empty" is told: more than 90 per cent free.
    out_free = 0;
    // The product needs 32 bits, and the division drops the fraction, so it takes a full 91 per
    // cent: of 4096 bytes, 3727 free gives 90 and the answer 0, while 3728 gives 91 and 65535. A
    // size of 0 skips the division.
    if (tx_size != 0 && u32(tx_free) * 100 / tx_size > 90) out_free = 65535;
  }
  in_used = u16(block.ReceiveSize() - in_free);
  out_used = u16(tx_size - tx_free);
  // Keeps the used count in line with the free count above: the one reserved byte is not waiting
  // output.
  if ((p->Options & OptFossilReserve) && out_used == 1) out_used = 0;
}

void FossilPortFlushBuffers(PortRecord* p, bool receive, bool transmit) {
  PortError = 0;
  if (receive) FossilRequest(p, FnPurgeIn);
  if (transmit) FossilRequest(p, FnPurgeOut);
}
