// The 8250-family UART.
//
// What tells the variants apart, as a driver's type test probes it:
// - 8250B: no scratch register. Offset 7 reads FFh (nothing drives the bus)
//   and writes to it are lost, which is how a type test tells it from the
//   rest. No FIFO: writes to offset 2 are lost, IIR bits 7-6 read 00.
// - 16450: the scratch register keeps a byte; no FIFO, as the 8250B.
// - 16550: FCR is accepted and IIR bits 7-6 read 10b while FCR bit 0 is
//   set, but the first 16550s' FIFO could not be trusted, so nothing uses
//   it: the data path stays one byte wide as on a 16450 (no trigger level,
//   no time-out).
// - 16550A: 16-byte receive and transmit FIFOs, IIR bits 7-6 = 11b while
//   enabled; the receive interrupt comes at the trigger level (1, 4, 8 or
//   14 bytes) or, with fewer bytes waiting, as a character time-out after
//   four character times without a byte coming or going. A host line
//   tells at once when it has nothing more to give, so behind one the
//   time-out comes as soon as the line runs dry; the four character times
//   are kept for loopback and for a sender held back by RTS.
// All of them: IER bits 7-4, IIR bits 5-4 and MCR bits 7-5 read 0. In
// loopback the four modem outputs are held inactive and feed the inputs
// instead (RTS->CTS, DTR->DSR, OUT1->RI, OUT2->DCD); since OUT2 gates the
// IRQ driver on a PC, no interrupt leaves the card then.
//
// Bytes move at the host line's pace, not at the divisor's rate: the line
// is as fast as the host lets it be, and a line that cannot take more
// holds the transmitter (THRE and TEMT stay clear) instead of losing bytes.
// The divisor only times the FIFO time-out. The transmitter's request
// (THRE) reaches the IRQ line at the end of the machine's current batch of
// service points rather than at the register access that raised it, as a
// real transmitter takes a moment to empty: a driver that queues a burst
// finds it in its ring and sends it all from one interrupt. A host line
// carries bytes, not bits, so parity, framing and break never show in LSR,
// a break set in LCR goes nowhere, and the receiver overruns only in
// loopback.
#include "uart.h"

namespace pc {

using namespace uart;

namespace {
constexpr u8 kLsrErrors = kLsrOe | kLsrPe | kLsrFe | kLsrBi;
constexpr u8 kTriggerLevels[4] = {1, 4, 8, 14};
constexpr u32 kDivisorClock = 115200;
// A program that takes a byte or sends one is busy, not waiting: its next
// time-slice releases must not sleep until the next tick.
constexpr int kBusyAfterReceive = 4;
constexpr int kBusyAfterSend = 2;
}  // namespace

Uart::Uart(UartModel model, u16 base, HostLine* line, IrqOutput irq)
    : pc_(Pc()), model_(model), base_(base), line_(line), irq_(std::move(irq)) {
  if (!pc_.clock().IsVirtual()) wire_limit_ = wire_.size();
  // Power-on: the inputs show through, no deltas yet. The pins reach the
  // line with the first MCR write.
  MirrorSignals();
  msr_ &= u8(~kMsrDeltas);
}

bool Uart::RxDataInterrupt() const { return FifoMode() ? rx_count_ >= trigger_ : rx_count_ > 0; }

// Sources by priority: line status, received data (or the FIFO time-out),
// transmitter empty, modem status.
u8 Uart::InterruptId() const {
  if (fast_path_ && OnlyThrePending()) {
    return u8(fifo_bits_ | (((ier_ & kEtbei) && thr_ipending_) ? kIirThre : kIirNoInterrupt));
  }
  u8 id = kIirNoInterrupt;
  if ((ier_ & kElsi) && (lsr_errors_ & kLsrErrors)) {
    id = kIirLineStatus;
  } else if ((ier_ & kErbfi) && RxDataInterrupt()) {
    id = kIirReceivedData;
  } else if ((ier_ & kErbfi) && timeout_pending_) {
    id = kIirCharTimeout;
  } else if ((ier_ & kEtbei) && thr_ipending_) {
    id = kIirThre;
  } else if ((ier_ & kEdssi) && (msr_ & kMsrDeltas)) {
    id = kIirModemStatus;
  }
  return u8(fifo_bits_ | id);
}

u8 Uart::LineStatus() const {
  u8 v = lsr_errors_;
  if (rx_count_ > 0) v |= kLsrDr;
  if (tx_count_ == 0) {
    v |= kLsrThre;
    // A request held back is a byte still on its way out.
    if (!tsr_full_ && !irq_held_) v |= kLsrTemt;
  }
  return v;
}

u8 Uart::In(u16 port) {
  CatchUpHeld();
  // After each read the IRQ line is worked out again only if the read may
  // have changed a source. A status read counts toward the spin detector
  // last, as a spin may idle and the idle may run an interrupt handler
  // that comes back here.
  const bool dlab = lcr_ & kLcrDlab;
  switch (u16(port - base_) & 7) {
    case kRbrThr: {
      if (dlab) return dll_;
      u8 v = ReadRbr();
      UpdateIrq();
      return v;
    }
    case kIer: return dlab ? dlm_ : ier_;
    case kIirFcr: return ReadIir();
    case kLcr: return lcr_;
    case kMcr: return mcr_;
    case kLsr: return ReadLsr();
    case kMsr: return ReadMsr();
    case kScr: return model_ == UartModel::k8250B ? 0xFF : scr_;
  }
  return 0xFF;
}

void Uart::Out(u16 port, u8 value) {
  // Whether the write may have changed a source of the interrupt.
  bool changed = false;
  const bool dlab = lcr_ & kLcrDlab;
  switch (u16(port - base_) & 7) {
    case kRbrThr:
      if (dlab) {
        dll_ = value;
      } else {
        WriteThr(value);
      }
      break;
    case kIer:
      if (dlab) {
        dlm_ = value;
      } else {
        changed = u8(value & 0x0F) != ier_;
        WriteIer(value);
      }
      break;
    case kIirFcr:
      if (model_ == UartModel::k16550 || model_ == UartModel::k16550A) WriteFcr(value);
      changed = true;
      break;
    case kLcr: lcr_ = value; break;
    case kMcr:
      WriteMcr(value);
      changed = true;
      break;
    case kLsr: break;  // factory test register on the real chips
    case kMsr: break;
    case kScr:
      if (model_ != UartModel::k8250B) scr_ = value;
      break;
  }
  if (changed) UpdateIrq();
  pc_.NoteActivity();
}

void Uart::MapPorts() { MapIo(base_, 8, this); }

u8 Uart::ReadLsr() {
  u8 v = LineStatus();
  if (lsr_errors_ != 0) {
    lsr_errors_ = 0;
    UpdateIrq();
  }
  NoteRead(seen_lsr_, v);
  return v;
}

u8 Uart::ReadIirOnlyThre() {
  if (!((ier_ & kEtbei) && thr_ipending_)) {
    NoteRead(seen_iir_, u8(fifo_bits_ | kIirNoInterrupt));
    return u8(fifo_bits_ | kIirNoInterrupt);
  }
  // Reading the identification acknowledges the request; nothing else
  // holds the line up.
  thr_ipending_ = false;
  irq_held_ = false;
  if (irq_level_) {
    irq_level_ = false;
    if (irq_) irq_(false);
  }
  NoteRead(seen_iir_, u8(fifo_bits_ | kIirThre));
  return u8(fifo_bits_ | kIirThre);
}

u8 Uart::ReadIir() {
  if (fast_path_ && OnlyThrePending()) return ReadIirOnlyThre();
  bool timeout_before = timeout_pending_;
  CheckTimeout();
  u8 v = InterruptId();
  if ((v & 0x0F) == kIirThre) {
    // Reading the identification is what acknowledges a THRE interrupt.
    // Nothing above it was pending, so only a modem status change can be
    // left below it.
    thr_ipending_ = false;
    bool modem = (ier_ & kEdssi) && (msr_ & kMsrDeltas);
    SetLevel(u8(fifo_bits_ | (modem ? kIirModemStatus : kIirNoInterrupt)), false);
  } else if (timeout_pending_ != timeout_before) {
    UpdateIrq();
  }
  NoteRead(seen_iir_, v);
  return v;
}

u8 Uart::ReadMsr() {
  u8 before = msr_;
  MirrorSignals();
  u8 v = msr_;
  msr_ &= u8(~kMsrDeltas);
  if (msr_ != before || (v & kMsrDeltas)) UpdateIrq();
  NoteRead(seen_msr_, v);
  return v;
}

u8 Uart::ReadRbr() {
  if (rx_count_ > 0) {
    rbr_ = rx_[rx_head_];
    rx_head_ = (rx_head_ + 1) % rx_.size();
    --rx_count_;
    pc_.NoteBusy(kBusyAfterReceive);
    // Room again: a line that holds more fills it at once, as a sender
    // keeps the wire busy.
    if (!line_dry_) PullFromLine();
  }
  timeout_pending_ = false;
  rx_last_ = pc_.clock().Now();
  CheckTimeout();
  return rbr_;
}

void Uart::Receive(u8 b) {
  if (rx_count_ < RxCapacity()) {
    rx_[(rx_head_ + rx_count_) % rx_.size()] = b;
    ++rx_count_;
  } else {
    // Overrun. Without a FIFO the new byte replaces the unread one; with
    // it, the byte in the shift register is the one lost.
    lsr_errors_ |= kLsrOe;
    if (!FifoMode()) rx_[rx_head_] = b;
  }
  timeout_pending_ = false;
  rx_last_ = pc_.clock().Now();
  pc_.NoteMoved();
}

void Uart::WriteThr(u8 v) {
  pc_.NoteBusy(kBusyAfterSend);
  // The fast path: nothing waits in the chip and the line has room, so the
  // byte goes straight through to the wire.
  if (fast_path_ && tx_count_ == 0 && !tsr_full_ && line_room_ && !Loopback()) {
    ToWire(v);
    thr_ipending_ = true;
    ThreRaised();
    return;
  }
  thr_ipending_ = false;
  if (tx_count_ < TxCapacity()) {
    tx_[(tx_head_ + tx_count_) % tx_.size()] = v;
    ++tx_count_;
  } else if (!FifoMode()) {
    // A write to a full holding register replaces its byte.
    tx_[tx_head_] = v;
  }
  Transmit();
  // In loopback the byte may have come back in; a line that took nothing
  // leaves the request clear.
  if (Loopback() || !thr_ipending_) {
    UpdateIrq();
  } else {
    ThreRaised();
  }
}

void Uart::ThreRaised() {
  // The line is already high (another source, or this one), or held for
  // this request: nothing changes. Otherwise no other source is pending,
  // and the request alone waits for the end of the batch.
  if (irq_level_ || irq_held_) return;
  if ((ier_ & kEtbei) && (mcr_ & kMcrOut2)) {
    pc_.RequestService();
    irq_held_ = true;
  }
}

void Uart::WriteIer(u8 v) {
  u8 old = ier_;
  ier_ = u8(v & 0x0F);
  // Enabling ETBEI with the holding register empty raises THRE at once;
  // disabling it forgets a pending one.
  if ((old ^ ier_) & kEtbei) thr_ipending_ = (ier_ & kEtbei) && tx_count_ == 0;
}

void Uart::WriteFcr(u8 v) {
  bool enable = v & kFcrEnable;
  bool had_tx = tx_count_ > 0;
  bool clear_rx = enable != fifo_on_ || (enable && (v & kFcrRxReset));
  bool clear_tx = enable != fifo_on_ || (enable && (v & kFcrTxReset));
  // Switching the FIFOs on or off empties both; the shift registers keep
  // what they hold.
  fifo_on_ = enable;
  fifo_mode_ = enable && model_ == UartModel::k16550A;
  fifo_bits_ = !enable ? 0 : model_ == UartModel::k16550A ? kIirFifoOn : kIirFifoBroken;
  if (clear_rx) {
    rx_head_ = rx_count_ = 0;
    timeout_pending_ = false;
  }
  if (clear_tx) {
    tx_head_ = tx_count_ = 0;
    if (had_tx) thr_ipending_ = true;
  }
  // With FCR bit 0 clear the other bits are not programmed.
  if (enable) trigger_ = kTriggerLevels[(v & kFcrTrigger) >> 6];
}

void Uart::WriteMcr(u8 v) {
  u8 old = mcr_;
  mcr_ = u8(v & 0x1F);
  MirrorSignals();
  PushPins();
  if ((old ^ mcr_) & kMcrLoop) Transmit();
  // RTS up again: the line's waiting bytes flow. Held back, the line may
  // hold more than it shows.
  if (pin_rts_) {
    PullFromLine();
  } else {
    line_dry_ = false;
  }
}

void Uart::Transmit() {
  for (;;) {
    if (tsr_full_) {
      if (Loopback()) {
        Receive(tsr_);
      } else if (line_) {
        // Room asked for is room for a run: the line takes what it is
        // handed and says when it wants no more.
        if (!line_room_) {
          if (!line_->CanWrite()) return;
          line_room_ = true;
        }
        ToWire(tsr_);
      }
      tsr_full_ = false;
    }
    if (tx_count_ == 0) return;
    tsr_ = tx_[tx_head_];
    tx_head_ = (tx_head_ + 1) % tx_.size();
    --tx_count_;
    tsr_full_ = true;
    if (tx_count_ == 0) thr_ipending_ = true;
  }
}

void Uart::PullFromLine() {
  // RTS low asks the other side to stop; a receiver with an unread overrun
  // takes nothing more. Whatever is not taken waits in the line.
  line_dry_ = false;
  if (Loopback() || !line_ || !pin_rts_ || (lsr_errors_ & kLsrOe)) return;
  std::size_t room = RxCapacity() - rx_count_;
  if (room == 0) return;
  u8 buf[16];
  std::size_t n = line_->Read(buf, room);
  for (std::size_t i = 0; i < n; ++i) Receive(buf[i]);
  line_dry_ = n < room;
}

void Uart::MirrorSignals() {
  if (Loopback()) {
    SetModemInputs(mcr_ & kMcrRts, mcr_ & kMcrDtr, mcr_ & kMcrOut1, mcr_ & kMcrOut2);
  } else if (line_) {
    LineSignals s = line_->Signals();
    SetModemInputs(s.clear_to_send, s.data_set_ready, s.ring, s.carrier);
  } else {
    SetModemInputs(false, false, false, false);
  }
}

void Uart::SetModemInputs(bool cts, bool dsr, bool ri, bool dcd) {
  u8 now = u8((cts ? kMsrCts : 0) | (dsr ? kMsrDsr : 0) | (ri ? kMsrRi : 0) | (dcd ? kMsrDcd : 0));
  u8 changed = u8((msr_ ^ now) & 0xF0);
  u8 deltas = 0;
  if (changed & kMsrCts) deltas |= kMsrDcts;
  if (changed & kMsrDsr) deltas |= kMsrDdsr;
  if (changed & kMsrDcd) deltas |= kMsrDdcd;
  // The ring indicator reports the end of a ring, not its start.
  if ((changed & kMsrRi) && !ri) deltas |= kMsrTeri;
  msr_ = u8((msr_ & kMsrDeltas) | deltas | now);
}

void Uart::PushPins() {
  // What was sent before the pins change went out before they did: a
  // hang-up comes after the last byte.
  FlushWire();
  bool dtr = !Loopback() && (mcr_ & kMcrDtr);
  bool rts = !Loopback() && (mcr_ & kMcrRts);
  if (line_ && (!pins_known_ || dtr != pin_dtr_)) line_->SetDtr(dtr);
  if (line_ && (!pins_known_ || rts != pin_rts_)) line_->SetRts(rts);
  pin_dtr_ = dtr;
  pin_rts_ = rts;
  pins_known_ = true;
}

std::int64_t Uart::CharTimeMicros() const {
  u32 d = divisor() ? divisor() : 1;
  int bits = 1 + 5 + (lcr_ & kLcrWordLength) + ((lcr_ & kLcrParity) ? 1 : 0) + ((lcr_ & kLcrStopBits) ? 2 : 1);
  return std::int64_t(bits) * d * 1000000 / kDivisorClock;
}

void Uart::CheckTimeoutWaiting() {
  if (!timeout_pending_ && (line_dry_ || pc_.clock().Now() - rx_last_ >= 4 * CharTimeMicros())) {
    timeout_pending_ = true;
  }
}

LocalMicros Uart::WakeAt() const {
  if (!FifoMode() || rx_count_ == 0 || timeout_pending_ || line_dry_) return 0;
  return rx_last_ + 4 * CharTimeMicros();
}

void Uart::Service() {
  u8 msr_before = msr_;
  std::size_t rx_before = rx_count_, tx_before = tx_count_;
  bool tsr_before = tsr_full_, timeout_before = timeout_pending_;
  MirrorSignals();
  Transmit();
  FlushWire();
  PullFromLine();
  CheckTimeout();
  UpdateIrq(true);
  if (msr_ != msr_before || rx_count_ != rx_before || tx_count_ != tx_before || tsr_full_ != tsr_before ||
      timeout_pending_ != timeout_before) {
    pc_.NoteActivity();
  }
}

void Uart::SetLevel(u8 id, bool from_service) {
  bool level = !(id & kIirNoInterrupt) && (mcr_ & kMcrOut2) && !Loopback();
  // The transmitter's request alone waits for the service at the end of
  // the batch; anything the caller sent raises the line at once.
  if (level && !irq_level_ && !from_service && (id & 0x0F) == kIirThre) {
    if (!irq_held_) pc_.RequestService();
    irq_held_ = true;
    return;
  }
  irq_held_ = false;
  if (level == irq_level_) return;
  irq_level_ = level;
  if (irq_) irq_(level);
}

}  // namespace pc
