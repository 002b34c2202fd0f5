// The port API operations built directly on the table slots: flushes,
// counts, DTR/RTS, modem status and carrier, option bits.
#include "comm/port.h"
#include "platform/core/core.h"

using pc::u16;
using pc::u8;

// Narrow requests are built here from the driver's wider ones: both buffers' counts are fetched to
// return one, and both modem lines are set with the other one taken from the record's
// ModemControl. Option changes touch only the record.
void PortFlushIn(PortRecord* p) { PortFlushBuffers(p, true, false); }
void PortFlushOut(PortRecord* p) { PortFlushBuffers(p, false, true); }

u16 PortInCount(PortRecord* p) {
  u16 in_free = 0, out_free = 0, in_used = 0, out_used = 0;
  PortBufferStatus(p, in_free, out_free, in_used, out_used);
  return in_used;
}

void PortHwFlowOn(PortRecord* p, u16 full, u16 resume, u16 options) {
  PortSetHwFlow(p, true, full, resume, options);
}

void PortSetDTR(PortRecord* p, bool on) { PortSetModem(p, on, (p->ModemControl & 2) != 0); }
void PortSetRTS(PortRecord* p, bool on) { PortSetModem(p, (p->ModemControl & 1) != 0, on); }

u8 PortModemBits(PortRecord* p, u8 mask) {
  u8 kept;
  {
    pc::InterruptGuard off;
    p->ModemStatus = PortModemStatus(p);
  }
  kept = p->ModemStatus;
  {
    pc::InterruptGuard off;
    // The caller gets the full status from before the mask, which only picks the bits that stay
    // stored. PortCarrier passes 255 and so clears nothing.
    p->ModemStatus = u8(p->ModemStatus & mask);
  }
  return kept;
}

bool PortCarrier(PortRecord* p) { return (PortModemBits(p, 255) & 128) != 0; }

bool PortTxEmpty(PortRecord* p) {
  p->LineStatus = PortLineStatus(p);
  return (p->LineStatus & 64) != 0;
}

// Protected bits are dropped from the request, so neither call changes them.
void PortOptionsOn(PortRecord* p, u16 bits) { p->Options = u16(p->Options | (bits & ~ProtectedOptions)); }
void PortOptionsOff(PortRecord* p, u16 bits) { p->Options = u16(p->Options & ~(bits & ~ProtectedOptions)); }
bool PortOptionsAre(PortRecord* p, u16 bits) { return (p->Options & bits) == bits; }
