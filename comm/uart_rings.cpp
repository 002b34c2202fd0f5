// The UART driver's slots on the rings and on flow control: taking and
// peeking at received bytes, queueing bytes to send, flushes, counts, and
// the hardware and XON/XOFF handshake settings.
#include "comm/uart.h"
#include "platform/core/core.h"

using pc::u16;
using pc::u8;

void UartPortGetChar(PortRecord* p, u8& b) {
  PortError = 0;
  if (p->InCount == 0) {
    b = 255;
    PortReportError(p, PeNoChar + PeReported);
    PortError = PeNoChar;
    return;
  }
  u16 code = 0;
  {
    pc::InterruptGuard off;
    b = *p->InTail;
    if (++p->InTail == p->InEnd) p->InTail = p->InStart;
    --p->InCount;
    // The program is working through what the caller sent, the ring may
    // hold more: its next pass (two time-slice releases) must not sleep.
    pc::Pc().NoteBusy(2);
    // Line errors and lost bytes are told with the next byte taken.
    if (p->LineStatus & 2)
      code = PeOverrun;
    else if (p->LineStatus & 4)
      code = PeParity;
    else if (p->LineStatus & 8)
      code = PeFraming;
    if (code != 0) {
      p->LineStatus = u8(p->LineStatus & ~14);
    } else if (p->Overflows > 0) {
      code = PeOverflow;
      p->Overflows = 0;
    }
  }
  if (code != 0) PortReportError(p, u16(code + PeReported));

  pc::InterruptGuard off;
  if (p->HwMask != 0 && p->RxHeld && p->InCount < p->HwResume) {
    p->ModemControl = u8(p->ModemControl ^ p->HwMask);
    UartOut(p, UartMcr, p->ModemControl);
    p->RxHeld = false;
  }
  if (p->SwFlow != 0 && p->XoffSent && p->InCount < p->SwResume) {
    p->XoffSent = false;
    UartSendNow(p, p->XonChar);
  }
}

void UartPortPeekChar(PortRecord* p, u8& b, u16 index) {
  PortError = 0;
  if (p->InCount < index) {
    b = 255;
    PortReportError(p, PeNoChar + PeReported);
    PortError = PeNoChar;
    return;
  }
  // Index 0 names no byte (1 is the oldest).
  if (index > p->InSize || index == 0) {
    PortReportError(p, PeBadArg + PeReported);
    return;
  }
  pc::InterruptGuard off;
  u16 ahead = u16(p->InEnd - p->InTail);
  u16 offset = u16(index - 1);
  b = offset < ahead ? p->InTail[offset] : p->InStart[offset - ahead];
}

void UartPortStartTransmit(PortRecord* p) {
  // Nothing queued means nothing to start (the ring would underflow).
  if (p->TxIdle && p->OutCount > 0) UartTransmit(p);
}

void UartPortPutChar(PortRecord* p, u8 b) {
  PortError = 0;
  if (!p->Buffered) {
    if (UartIn(p, UartLsr) & LsrThre)
      UartOut(p, UartData, b);
    else
      PortReportError(p, PeOverflow + PeReported);
    return;
  }
  if (p->OutCount >= p->OutSize) {
    PortReportError(p, PeOverflow + PeReported);
    return;
  }
  pc::InterruptGuard off;
  *p->OutHead = b;
  ++p->OutCount;
  if (++p->OutHead == p->OutEnd) p->OutHead = p->OutStart;
  UartPortStartTransmit(p);
}

bool UartPortCharReady(PortRecord* p) { return p->InCount > 0; }

bool UartPortTxReady(PortRecord* p) {
  if (!p->Buffered) return (UartIn(p, UartLsr) & LsrThre) != 0;
  return p->OutCount < p->OutSize;
}

void UartPortBufferStatus(PortRecord* p, u16& in_free, u16& out_free, u16& in_used, u16& out_used) {
  in_used = p->InCount;
  out_used = p->OutCount;
  in_free = u16(p->InSize - in_used);
  out_free = u16(p->OutSize - out_used);
}

void UartPortFlushBuffers(PortRecord* p, bool receive, bool transmit) {
  PortError = 0;
  // What the transmitter has already taken is on the wire, not in the ring.
  if (transmit) pc::Pc().CatchUp();
  if (receive) {
    {
      pc::InterruptGuard off;
      p->InTail = p->InHead;
      p->InCount = 0;
    }
    if (p->RxHeld) {
      p->RxHeld = false;
      if (p->HwMask & McrDtr) UartPortSetModem(p, (p->HwActive & McrDtr) != 0, (p->ModemControl & McrRts) != 0);
      if (p->HwMask & McrRts) UartPortSetModem(p, (p->ModemControl & McrDtr) != 0, (p->HwActive & McrRts) != 0);
    }
    if (p->SwFlow != 0 && p->XoffSent) {
      p->XoffSent = false;
      UartPortPutChar(p, p->XonChar);
    }
  }
  if (transmit) {
    pc::InterruptGuard off;
    p->OutTail = p->OutHead;
    p->OutCount = 0;
  }
}

void UartPortSetHwFlow(PortRecord* p, bool enable, u16 full, u16 resume, u16 options) {
  PortError = 0;
  if (!enable) {
    pc::InterruptGuard off;
    p->HwMask = 0;
    p->HwCheck = 0;
    return;
  }
  if (options == 0) {
    PortReportError(p, PeBadArg + PeReported);
    return;
  }
  if ((options & 3) && (!InRange(full, 10, p->InSize) || !InRange(resume, 10, full))) {
    PortReportError(p, PeFlowRange);
    return;
  }
  pc::InterruptGuard off;
  p->HwExpect = 0;
  p->HwCheck = 0;
  if (options & 4) {  // DSR gates sending
    p->HwCheck = 32;
    if (!(options & 64)) p->HwExpect = 32;
  }
  if (options & 8) {  // CTS gates sending
    p->HwCheck = u8(p->HwCheck | 16);
    if (!(options & 128)) p->HwExpect = u8(p->HwExpect | 16);
  }
  p->HwActive = 0;
  p->HwMask = 0;
  if (options & 1) {  // DTR tells the remote we can receive
    p->HwMask = McrDtr;
    if (!(options & 16)) p->HwActive = McrDtr;
  }
  if (options & 2) {  // RTS does
    p->HwMask = u8(p->HwMask | McrRts);
    if (!(options & 32)) p->HwActive = u8(p->HwActive | McrRts);
  }
  p->HwFull = full;
  p->HwResume = resume;
}

u8 UartPortHwFlowState(PortRecord* p) {
  if (p->HwMask == 0 && p->HwCheck == 0) return 0;
  if (p->RxHeld && p->TxHeld == 1) return 4;
  if (p->TxHeld == 1) return 2;
  if (p->RxHeld) return 3;
  return 1;
}

void UartPortSetSwFlow(PortRecord* p, bool enable, u16 full, u16 resume, u8 options) {
  PortError = 0;
  if (!enable) {
    p->SwFlow = 0;
    return;
  }
  if ((options & 1) && (!InRange(full, 10, p->InSize) || !InRange(resume, 10, full))) {
    PortReportError(p, PeFlowRange);
    return;
  }
  pc::InterruptGuard off;
  p->SwFlow = options;
  p->SwFull = full;
  p->SwResume = resume;
  p->TxHeldByXoff = false;
  p->XoffSent = false;
}

u8 UartPortSwFlowState(PortRecord* p) {
  if (p->SwFlow == 0) return 0;
  if (p->XoffSent && p->TxHeldByXoff) return 4;
  if (p->XoffSent) return 3;
  if (p->TxHeldByXoff) return 2;
  return 1;
}

void UartPortSetFlowChars(PortRecord* p, u8 xon, u8 xoff, bool release) {
  PortError = 0;
  if (release && p->TxHeldByXoff) {
    pc::InterruptGuard off;
    p->TxHeldByXoff = false;
    if (p->OutCount > 0) UartPortStartTransmit(p);
  }
  if (xon != xoff) {
    p->XonChar = xon;
    p->XoffChar = xoff;
  }
}
