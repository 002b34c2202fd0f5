// The PC's serial controller: an 8250-family UART on eight I/O ports, its
// wire a host line, its interrupt output an IRQ line gated by OUT2.
#pragma once
#include <array>
#include <functional>

#include "host_line.h"
#include "platform/core/clock.h"
#include "platform/core/iobus.h"
#include "platform/core/machine.h"
#include "platform/core/types.h"

namespace pc {

enum class UartModel {
  k8250B,   // no scratch register, no FIFO
  k16450,   // scratch register, no FIFO
  k16550,   // FIFO control accepted but the FIFO is not usable
  k16550A,  // working 16-byte FIFOs
};

// Registers by offset from the base (DLAB selects the divisor at 0 and 1).
namespace uart {
constexpr u16 kRbrThr = 0, kIer = 1, kIirFcr = 2, kLcr = 3, kMcr = 4, kLsr = 5, kMsr = 6, kScr = 7;
constexpr u16 kDll = 0, kDlm = 1;

// Interrupt enable.
constexpr u8 kErbfi = 0x01;  // received data available (and FIFO time-out)
constexpr u8 kEtbei = 0x02;  // transmitter holding register empty
constexpr u8 kElsi = 0x04;   // receiver line status
constexpr u8 kEdssi = 0x08;  // modem status

// Interrupt identification.
constexpr u8 kIirNoInterrupt = 0x01;
constexpr u8 kIirModemStatus = 0x00;
constexpr u8 kIirThre = 0x02;
constexpr u8 kIirReceivedData = 0x04;
constexpr u8 kIirLineStatus = 0x06;
constexpr u8 kIirCharTimeout = 0x0C;
constexpr u8 kIirFifoBroken = 0x80;  // 16550: FIFO on, not usable
constexpr u8 kIirFifoOn = 0xC0;      // 16550A

// FIFO control.
constexpr u8 kFcrEnable = 0x01;
constexpr u8 kFcrRxReset = 0x02;
constexpr u8 kFcrTxReset = 0x04;
constexpr u8 kFcrTrigger = 0xC0;  // 00 1 byte, 40h 4, 80h 8, C0h 14

// Line control.
constexpr u8 kLcrWordLength = 0x03;
constexpr u8 kLcrStopBits = 0x04;
constexpr u8 kLcrParity = 0x08;
constexpr u8 kLcrBreak = 0x40;
constexpr u8 kLcrDlab = 0x80;

// Modem control.
constexpr u8 kMcrDtr = 0x01;
constexpr u8 kMcrRts = 0x02;
constexpr u8 kMcrOut1 = 0x04;
constexpr u8 kMcrOut2 = 0x08;
constexpr u8 kMcrLoop = 0x10;

// Line status.
constexpr u8 kLsrDr = 0x01;
constexpr u8 kLsrOe = 0x02;
constexpr u8 kLsrPe = 0x04;
constexpr u8 kLsrFe = 0x08;
constexpr u8 kLsrBi = 0x10;
constexpr u8 kLsrThre = 0x20;
constexpr u8 kLsrTemt = 0x40;
constexpr u8 kLsrFifoError = 0x80;

// Modem status.
constexpr u8 kMsrDcts = 0x01;
constexpr u8 kMsrDdsr = 0x02;
constexpr u8 kMsrTeri = 0x04;
constexpr u8 kMsrDdcd = 0x08;
constexpr u8 kMsrCts = 0x10;
constexpr u8 kMsrDsr = 0x20;
constexpr u8 kMsrRi = 0x40;
constexpr u8 kMsrDcd = 0x80;
constexpr u8 kMsrDeltas = 0x0F;
}  // namespace uart

class Uart : public IoDevice, private Device {
 public:
  // Drives the IRQ line: high while an enabled interrupt is pending and OUT2
  // is on.
  using IrqOutput = std::function<void(bool high)>;

  // `line` may be nullptr (nothing on the wire: bytes sent are lost and no
  // modem signal is up). The UART does not own the line.
  Uart(UartModel model, u16 base, HostLine* line, IrqOutput irq);

  // A read or write of the port: its offset from the base picks the
  // register.
  u8 In(u16 port) override;
  void Out(u16 port, u8 value) override;
  // Puts the chip on the bus at its base.
  void MapPorts();

  // The chip as the machine services it.
  Device& device() { return *this; }

  // Bytes between the FIFOs and the line, the modem signals, the FIFO
  // time-out.
  void Service() override;
  // When a FIFO time-out is due for bytes waiting below the trigger level.
  LocalMicros WakeAt() const override;
  // Hands the line what the transmitter has sent since the last time.
  void FlushWire() {
    if (wire_count_ == 0) return;
    line_room_ = line_->Write(wire_.data(), wire_count_);
    wire_count_ = 0;
  }

  // The fast path: a driver sending takes one transmitter interrupt per
  // byte, and with no source pending but the transmitter's request the
  // identification read, the interrupt identification and a write to an
  // empty transmitter are worked out in one step each (bench/run's Alt-T
  // in tmux needs it to meet its goal). Off, only the plain path runs; the
  // two give the same registers and the same bytes on the line
  // (tests/fuzz/uart_paths_fuzz.cpp).
  void SetFastPath(bool on) { fast_path_ = on; }

  UartModel model() const { return model_; }
  u16 base() const { return base_; }
  HostLine* line() const { return line_; }
  bool irq_level() const { return irq_level_; }
  // The divisor latch and the rate it gives (115,200 / divisor).
  u16 divisor() const { return u16(dll_ | dlm_ << 8); }

 private:
  // Whatever the transmitter has sent reaches the line before the
  // machine waits.
  void BeforeBlock() override { FlushWire(); }
  // A transmitter request held back to the end of the batch.
  bool HoldsWork() const override { return irq_held_; }

  bool FifoMode() const { return fifo_mode_; }  // the 16550A's FIFOs are in use
  std::size_t RxCapacity() const { return fifo_mode_ ? rx_.size() : 1; }
  std::size_t TxCapacity() const { return fifo_mode_ ? tx_.size() : 1; }
  bool Loopback() const { return mcr_ & uart::kMcrLoop; }
  bool RxDataInterrupt() const;
  u8 InterruptId() const;
  u8 LineStatus() const;

  // A program that looks at the chip with interrupts enabled finds the
  // moment a held request stands for gone: it is delivered before the read.
  void CatchUpHeld() {
    if (irq_held_ && pc_.interrupts_enabled) pc_.CatchUp();
  }
  u8 ReadRbr();
  void WriteThr(u8 v);
  void WriteIer(u8 v);
  void WriteFcr(u8 v);
  void WriteMcr(u8 v);

  void Receive(u8 b);  // a byte off the wire (or the loop) into RBR/FIFO
  void Transmit();     // THR/FIFO -> TSR -> line, as far as the line takes
  void PullFromLine();
  void MirrorSignals();
  void SetModemInputs(bool cts, bool dsr, bool ri, bool dcd);
  void PushPins();
  void CheckTimeout() {
    if (!FifoMode() || rx_count_ == 0) {
      timeout_pending_ = false;
      return;
    }
    CheckTimeoutWaiting();
  }
  void CheckTimeoutWaiting();  // bytes wait below the trigger level
  std::int64_t CharTimeMicros() const;
  void NoteRead(u8& last, u8 value) {
    if (value == last) {
      pc_.NoteSpin();
    } else {
      last = value;
      pc_.NoteActivity();
    }
  }
  // A byte out of the shift register onto the wire.
  void ToWire(u8 b) {
    wire_[wire_count_++] = b;
    if (wire_count_ >= wire_limit_) FlushWire();
  }
  u8 ReadLsr();
  u8 ReadIir();
  // The fast path's cases.
  bool OnlyThrePending() const {
    return !(lsr_errors_ | (msr_ & uart::kMsrDeltas) | u8(timeout_pending_)) && rx_count_ == 0;
  }
  u8 ReadIirOnlyThre();
  u8 ReadMsr();
  // Drives the IRQ line from the sources. Outside Service, a line that
  // would go high for THRE alone waits for the next Service.
  void UpdateIrq(bool from_service = false) { SetLevel(InterruptId(), from_service); }
  // The same with the identification already worked out.
  void SetLevel(u8 id, bool from_service);
  // After a write that left the transmitter's request pending and changed
  // no other source.
  void ThreRaised();

  // A device lives on the machine that was running when it was made.
  Machine& pc_;
  UartModel model_;
  u16 base_;
  HostLine* line_;
  IrqOutput irq_;
  bool fast_path_ = true;
  bool irq_level_ = false;
  bool irq_held_ = false;
  // The last look at the line found fewer bytes than the FIFO had room
  // for: nothing more is ready, so the time-out need not wait.
  bool line_dry_ = false;

  u8 ier_ = 0, lcr_ = 0, mcr_ = 0, msr_ = 0, scr_ = 0;
  u8 dll_ = 0, dlm_ = 0;
  u8 lsr_errors_ = 0;    // OE/PE/FE/BI until LSR is read
  bool fifo_on_ = false;  // FCR bit 0
  bool fifo_mode_ = false;  // FCR bit 0 on a 16550A
  u8 fifo_bits_ = 0;        // what IIR bits 7-6 show
  u8 trigger_ = 1;
  bool thr_ipending_ = false;
  bool timeout_pending_ = false;
  LocalMicros rx_last_ = 0;  // last byte in or out of the receive side

  std::array<u8, 16> rx_{};
  std::size_t rx_head_ = 0, rx_count_ = 0;
  u8 rbr_ = 0;  // what RBR shows when the FIFO is empty
  std::array<u8, 16> tx_{};
  std::size_t tx_head_ = 0, tx_count_ = 0;
  bool tsr_full_ = false;
  u8 tsr_ = 0;
  // The line took the last byte and said it takes more: the next one need
  // not ask first.
  bool line_room_ = false;
  // Bytes out of the shift register that the line has not been handed
  // yet: a run of them goes in one call rather than a call per byte. They
  // are on the wire, so the chip shows them as sent; each service and the
  // idle wait hand them over. On the virtual clock, where a test may look
  // at the line after any access, each goes at once.
  std::array<u8, 64> wire_{};
  std::size_t wire_count_ = 0;
  std::size_t wire_limit_ = 1;

  // The pins as the line last saw them (inactive in loopback).
  bool pin_dtr_ = false, pin_rts_ = false;
  bool pins_known_ = false;
  // Status-register values last read, to tell a polling loop from news.
  u8 seen_lsr_ = 0, seen_msr_ = 0, seen_iir_ = 0;
};

}  // namespace pc
