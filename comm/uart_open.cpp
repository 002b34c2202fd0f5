// Opening and closing UART ports: the record and its rings, the state found
// at open and put back at close, and the activation that hooks the vector
// and unmasks the IRQ.
#include <new>

#include "comm/uart.h"
#include "platform/core/core.h"

using pc::i32;
using pc::u16;
using pc::u8;

namespace {

// Both bounds are accepted for either ring: 10 and 65521 pass, while 9 and 65522 end the open with
// PeBufferSize.
constexpr u16 MinBuffer = 10;
constexpr u16 MaxBuffer = 65521;

// What an open has taken so far; Release gives all of it back.
struct OpenParts {
  void* record = nullptr;
  void* in = nullptr;
  void* out = nullptr;
  u16 in_size = 0;
  u16 out_size = 0;
};

// Works on a half-finished open, because FreeMemChecked skips null pointers. A record block must
// already hold a constructed PortRecord, since its destructor runs before the memory is freed, and
// the sizes must be those given to GetMemChecked.
void Release(OpenParts& parts) {
  FreeMemChecked(parts.out, parts.out_size);
  FreeMemChecked(parts.in, parts.in_size);
  if (parts.record) static_cast<PortRecord*>(parts.record)->~PortRecord();
  FreeMemChecked(parts.record, sizeof(PortRecord));
}

// Frees an open port: buffers, table entry, interrupt slot, record.
void FreePort(PortRecord*& p) {
  // What is needed after the record is gone is copied out first: Release destroys the record, and
  // the table entry is then cleared by the copied index.
  int index = p->TableIndex;
  int slot = p->IrqSlot;
  OpenParts parts{p, p->InStart, p->OutStart, p->InSize, p->OutSize};
  if (slot >= 1 && slot <= UartSlotCount) UartSlotUsed[slot] = false;
  Release(parts);
  if (index >= 1 && index <= PortTableSize) PortTable[index] = nullptr;
  p = nullptr;
}

// The IRQ's bit in its controller's mask register, and that register.
u8 IrqBit(const PortRecord* p) { return u8(1u << (p->Irq & 7)); }
// IRQ 10 gives bit 10 & 7 = 2, mask 0x04, in the slave's register; IRQ 4 gives 0x10 in the
// master's.
u16 MaskPort(const PortRecord* p) { return p->Irq >= 8 ? PicSlaveMask : PicMasterMask; }

void ReadStatusOnce(PortRecord* p) {
  UartIn(p, UartLsr);
  UartIn(p, UartMsr);
  UartKeepReceived(p);
  UartIn(p, UartIir);
}

}  // namespace

void UartPortOpenKeep(PortRecord*& p, u8 com, u16 in_size, u16 out_size) {
  PortError = 0;
  p = nullptr;
  if (com >= ComCount) {  // no address to look up
    PortError = PeBadArg;
    return;
  }
  if (!InRange(in_size, MinBuffer, MaxBuffer) || !InRange(out_size, MinBuffer, MaxBuffer)) {
    PortError = PeBufferSize;
    return;
  }
  OpenParts parts;
  parts.in_size = in_size;
  parts.out_size = out_size;
  if (!GetMemChecked(parts.record, sizeof(PortRecord)) || !GetMemChecked(parts.in, in_size) ||
      !GetMemChecked(parts.out, out_size)) {
    if (parts.record) new (parts.record) PortRecord;
    Release(parts);
    PortError = PeNoMemory;
    return;
  }
  PortRecord* r = new (parts.record) PortRecord;
  // The rings first: what the chip already holds is kept in them.
  r->InSize = in_size;
  r->OutSize = out_size;
  r->InStart = r->InHead = r->InTail = static_cast<u8*>(parts.in);
  r->InEnd = r->InStart + in_size;
  r->OutStart = r->OutHead = r->OutTail = static_cast<u8*>(parts.out);
  r->OutEnd = r->OutStart + out_size;
  r->InCount = r->OutCount = r->Overflows = 0;

  UartApplyCom34(com);
  r->Base = ComBase[com];
  r->Vector = ComVector[com];
  r->ComNumber = com;
  if (!UartPresent(r->Base)) {
    Release(parts);
    PortError = PeNoUart;
    return;
  }
  // Looking for the FIFO switches it, which empties it: a caller's keys
  // waiting in the chip go into the ring before.
  UartKeepReceived(r);
  UartPortSaveState(r, r->SavedUart);

  int index = PortTableFree(1, UartSlotCount);
  if (index == 0 || UartSlotUsed[index]) {
    Release(parts);
    PortError = PeNoEntry;
    return;
  }
  PortTable[index] = r;
  UartSlotUsed[index] = true;
  r->TableIndex = u8(index);
  r->IrqSlot = u8(index);

  r->SwFlow = 0;
  r->HwMask = 0;
  r->HwCheck = 0;
  r->TxHeldByXoff = false;
  r->XoffSent = false;
  r->TxHeld = 0;
  r->RxHeld = false;
  r->XonChar = 17;
  r->XoffChar = 19;
  r->Options = UartDefaultOptions;
  r->BreakSeen = false;
  r->TxIdle = true;
  r->Buffered = true;
  r->TxIntOn = false;
  r->Peekable = true;
  r->CloseProc = UartPortClose;
  r->ErrorProc = PortDefaultErrorProc;
  r->ErrorData = 0;
  r->AbortFunc = PortDefaultAbortFunc;
  r->StripClass = false;

  r->Is8250B = UartType(r->Base, false) == Uart8250B;
  UartPortGetLine(r, r->Baud, r->Parity, r->DataBits, r->StopBits, true);
  r->LineControl = 0;
  bool dtr = false, rts = false;
  UartPortGetModem(r, dtr, rts);
  r->Irq = ComIrq[com];

  UartPortDeactivate(r, false);
  UartPortActivate(r, true);
  p = r;
}

void UartPortOpen(PortRecord*& p, u8 com, i32 baud, u8 parity, u8 data_bits, u8 stop_bits, u16 in_size,
                  u16 out_size, u16 options) {
  UartPortOpenKeep(p, com, in_size, out_size);
  if (PortError != 0) return;
  UartPortSetLine(p, baud, parity, data_bits, stop_bits);
  if (PortError != 0) {
    u16 code = PortError;
    UartPortDeactivate(p, true);
    FreePort(p);
    PortError = code;
    return;
  }
  // Protected bits keep the values the open gave them; the caller's options decide only the
  // others.
  p->Options = u16((options & ~ProtectedOptions) | (p->Options & ProtectedOptions));
  bool up = (p->Options & OptRaiseModem) != 0;
  UartPortSetModem(p, up, up);
}

void UartPortClose(PortRecord*& p) {
  if (p == nullptr) return;
  PortError = 0;
  // The vector is not restored here because both branches below do it, the first through
  // UartWriteState.
  UartPortDeactivate(p, false);
  if (p->Options & OptRestoreUart) {
    UartWriteState(p, p->SavedUart);
  } else {
    pc::SetIntVec(p->Vector, p->SavedUart.Vector);
    p->ModemControl = u8(p->ModemControl & ~McrOut2);
    UartOut(p, UartMcr, p->ModemControl);
  }
  // Has to follow the restore, since the saved MCR may have raised DTR and RTS again.
  if (p->Options & OptDropModem) UartOut(p, UartMcr, 0);
  ReadStatusOnce(p);
  FreePort(p);
}

void UartPortActivate(PortRecord* p, bool hook_vector) {
  pc::InterruptGuard off;
  UartOut(p, UartIer, 0);
  UartOut(p, UartIer, IerIdle);
  p->IerShadow = IerIdle;
  p->LineStatus = UartIn(p, UartLsr);
  p->ModemStatus = UartIn(p, UartMsr);
  UartKeepReceived(p);
  UartIn(p, UartIir);

  p->Irq = ComIrq[p->ComNumber];
  if (p->Irq < 8)
    p->Options = u16(p->Options & ~OptSecondPic);
  else
    p->Options = u16(p->Options | OptSecondPic);
  if (hook_vector) pc::SetIntVec(p->Vector, UartEntryPoint(p->IrqSlot));

  u16 mask_port = MaskPort(p);
  pc::PortOut8(mask_port, u8(pc::PortIn8(mask_port) & ~IrqBit(p)));
  if (p->Irq >= 8) pc::PortOut8(PicMasterMask, u8(pc::PortIn8(PicMasterMask) & ~PicCascadeBit));

  p->ModemControl = u8(UartIn(p, UartMcr) | McrOut2);
  UartOut(p, UartMcr, p->ModemControl);
  p->TxIdle = true;
  p->TxIntOn = false;
}

void UartPortDeactivate(PortRecord* p, bool restore_vector) {
  // The bytes the transmitter has already taken go out before it stops.
  pc::Pc().CatchUp();
  pc::InterruptGuard off;
  p->ModemControl = u8(p->ModemControl & ~McrOut2);
  UartOut(p, UartMcr, p->ModemControl);
  UartOut(p, UartIer, 0);
  ReadStatusOnce(p);
  u16 mask_port = MaskPort(p);
  pc::PortOut8(mask_port, u8(pc::PortIn8(mask_port) | IrqBit(p)));
  if (restore_vector) pc::SetIntVec(p->Vector, p->SavedUart.Vector);
}

void UartPortSaveState(PortRecord* p, UartState& s) {
  s.Ier = UartIn(p, UartIer);
  s.Mcr = UartIn(p, UartMcr);
  s.Lcr = UartIn(p, UartLcr);
  {
    // While DLAB is set, the data and IER addresses reach the divisor latch, so an interrupt
    // handler running here would take a divisor byte for received data. LCR is put back before the
    // guard ends.
    pc::InterruptGuard off;
    UartOut(p, UartLcr, u8(s.Lcr | LcrDlab));
    s.DivLow = UartIn(p, UartData);
    s.DivHigh = UartIn(p, UartIer);
    UartOut(p, UartLcr, s.Lcr);
  }
  if (UartType(p->Base, false) == Uart16550A) s.Fifo = UartIn(p, UartIir);
  // The port's own vector. Looking it up through another com number with
  // the same base (COM4 sits at 2E8 by default, where a board may have put
  // COM2) would save one vector and later write it into another.
  s.Vector = pc::GetIntVec(p->Vector);
}

void UartWriteState(PortRecord* p, const UartState& s) {
  UartOut(p, UartIer, s.Ier);
  UartOut(p, UartMcr, s.Mcr);
  {
    pc::InterruptGuard off;
    UartOut(p, UartLcr, u8(s.Lcr | LcrDlab));
    UartOut(p, UartData, s.DivLow);
    UartOut(p, UartIer, s.DivHigh);
    UartOut(p, UartLcr, s.Lcr);
  }
  if (UartType(p->Base, false) == Uart16550A) {
    // IIR tells whether the FIFO was on but not its trigger level, so an enabled FIFO comes back
    // at 8.
    if ((s.Fifo & IirFifoBits) == IirFifoBits)
      UartSetFifo(p->Base, true, 8);
    else
      UartSetFifo(p->Base, false, 0);
  }
  pc::SetIntVec(p->Vector, s.Vector);
}

void UartPortRestoreState(PortRecord* p, UartState& s) {
  UartWriteState(p, s);
  p->LineStatus = UartIn(p, UartLsr);
  p->ModemStatus = UartIn(p, UartMsr);
  UartKeepReceived(p);
  UartIn(p, UartIir);
}
