// The interrupt side of the UART driver: the eight entry points, the
// handler that moves bytes between the UART and the rings, and the
// transmitter it keeps going. Everything here runs with interrupts off.
#include <string>

#include "comm/uart.h"
#include "platform/core/core.h"

using pc::u16;
using pc::u8;

bool UartSlotUsed[UartSlotCount + 1] = {};

namespace {

pc::FarPtr entry_points[UartSlotCount + 1];

template <typename T>
void Advance(T*& pos, T* start, T* end) {
  if (++pos == end) pos = start;
}

void EndOfInterrupt(PortRecord* p) {
  if (p->Options & OptSecondPic) pc::PortOut8(PicSlaveCmd, PicEoi);
  pc::PortOut8(PicMasterCmd, PicEoi);
  // Pulsing the enable register makes a condition that is still pending
  // raise a fresh edge; the 8250B must not be touched this way.
  if (!p->Is8250B) {
    u8 ier = UartIn(p, UartIer);
    UartOut(p, UartIer, 0);
    UartOut(p, UartIer, ier);
  }
}

void Store(PortRecord* p, u8 b) {
  *p->InHead = b;
  ++p->InCount;
  Advance(p->InHead, p->InStart, p->InEnd);
}

void ReceiveBytes(PortRecord* p, u8 iir) {
  for (;;) {
    u8 b = UartIn(p, UartData);
    p->LastRx = b;
    bool flow_char = (p->SwFlow & 2) && (b == p->XoffChar || b == p->XonChar);
    if (flow_char) {
      if (b == p->XoffChar) {
        p->TxHeldByXoff = true;
      } else {
        p->TxHeldByXoff = false;
        if (p->OutCount > 0) UartTransmit(p);
      }
    } else {
      // The marks are tested against the count before this byte.
      if ((p->SwFlow & 1) && p->InCount >= p->SwFull && !p->XoffSent) {
        p->XoffSent = true;
        UartSendNow(p, p->XoffChar);
      }
      if ((p->HwMask & (McrDtr | McrRts)) && p->InCount >= p->HwFull && !p->RxHeld) {
        p->ModemControl = u8(p->ModemControl ^ p->HwMask);
        p->RxHeld = true;
        UartOut(p, UartMcr, p->ModemControl);
      }
      if (p->InCount < p->InSize) {
        Store(p, b);
      } else {
        ++p->Overflows;
        return;
      }
    }
    if ((iir & IirFifoBits) == 0) return;
    u8 lsr = UartIn(p, UartLsr);
    p->LineStatus = u8(p->LineStatus | lsr);
    if ((lsr & LsrDataReady) == 0) return;
  }
}

void Dispatch(PortRecord* p, u8 iir) {
  switch (iir & 6) {
    case 6: {  // line status
      u8 lsr = UartIn(p, UartLsr);
      p->LineStatus = u8(p->LineStatus | lsr);
      if (lsr & LsrBreak) p->BreakSeen = true;
      break;
    }
    case 4:  // received data (a FIFO time-out counts as such)
      ReceiveBytes(p, iir);
      break;
    case 2:  // transmit holding register empty
      p->TxIdle = true;
      p->LineStatus = u8(p->LineStatus | UartIn(p, UartLsr));
      if (p->OutCount > 0 && p->TxHeld == 0) {
        UartTransmit(p);
      } else {
        UartOut(p, UartIer, IerIdle);
        p->TxIntOn = false;
      }
      break;
    default:  // modem status; the CTS, DSR and DCD deltas stay until cleared
      p->ModemStatus = u8(UartIn(p, UartMsr) | (p->ModemStatus & 11));
      if (p->OutCount > 0) UartTransmit(p);
      break;
  }
}

}  // namespace

void UartKeepReceived(PortRecord* p) {
  // A FIFO and the holding register at most, whatever the chip claims.
  constexpr int kChipBytesAtMost = 17;
  for (int i = 0; i < kChipBytesAtMost; ++i) {
    if ((UartIn(p, UartLsr) & LsrDataReady) == 0) return;
    u8 b = UartIn(p, UartData);
    p->LastRx = b;
    if (p->InCount < p->InSize) {
      Store(p, b);
    } else {
      ++p->Overflows;
    }
  }
}

void UartSendNow(PortRecord* p, u8 b) {
  if (p->TxIntOn) p->TxIdle = false;
  while ((UartIn(p, UartLsr) & LsrThre) == 0) {
  }
  UartOut(p, UartData, b);
}

void UartTransmit(PortRecord* p) {
  if (((p->ModemStatus ^ p->HwExpect) & p->HwCheck) != 0) {
    p->TxHeld = 1;
    return;
  }
  if (p->SwFlow & 2) {
    p->TxHeld = 2;
    if (p->TxHeldByXoff) return;
  }
  UartOut(p, UartIer, IerSending);
  p->TxIntOn = true;
  UartSendNow(p, *p->OutTail);
  p->TxHeld = 0;
  --p->OutCount;
  Advance(p->OutTail, p->OutStart, p->OutEnd);
}

void UartInterrupt(PortRecord* p) {
  u8 iir = UartIn(p, UartIir);
  while ((iir & 1) == 0) {
    Dispatch(p, iir);
    iir = UartIn(p, UartIir);
  }
  EndOfInterrupt(p);
}

pc::FarPtr UartEntryPoint(int slot) { return entry_points[slot]; }

void UartSetupEntryPoints() {
  for (int k = 1; k <= UartSlotCount; ++k) {
    entry_points[k] = pc::RegisterFarHandler("UART IRQ slot " + std::to_string(k), [k](pc::Registers&) {
      // A slot whose port is gone has nothing to service.
      if (PortRecord* p = PortTable[k]) UartInterrupt(p);
    });
    UartSlotUsed[k] = false;
  }
}
