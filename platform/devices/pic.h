// The two 8259A programmable interrupt controllers of an AT: the master on
// ports 20h/21h (IRQ 0-7) and the slave on A0h/A1h (IRQ 8-15), cascaded on
// the master's IR2.
#pragma once
#include "platform/core/cpu.h"
#include "platform/core/iobus.h"
#include "platform/core/types.h"

namespace pc {

// One 8259A in edge-triggered, fully nested mode: the initialisation words
// ICW1-ICW4, the mask (OCW1), end of interrupt (OCW2) and the IRR/ISR read
// select (OCW3).
class Pic8259 {
 public:
  // Power-on state: not initialised, nothing masked, vectors from 0.
  Pic8259() = default;

  // The command port (20h/A0h, A0 = 0) and the data port (21h/A1h, A0 = 1).
  u8 ReadCommand() const;
  u8 ReadData() const;
  void WriteCommand(u8 v);
  void WriteData(u8 v);

  // The level of input line `line` (0-7). A rising edge latches a request;
  // the request stands only while the line stays high, as on the chip, where
  // a request withdrawn before the acknowledge is not delivered.
  void SetInput(int line, bool high);

  // The INT output: an unmasked request of higher priority than anything in
  // service.
  bool IntOutput() const;
  // The line the next acknowledge would take, or -1.
  int PendingLine() const;
  // The acknowledge cycle: marks `line` in service (unless auto-EOI) and
  // clears its request. Returns the vector for it.
  u8 Acknowledge(int line);

  u8 irr() const { return u8(irr_ & level_); }
  u8 isr() const { return isr_; }
  u8 imr() const { return imr_; }
  u8 vector_base() const { return vector_base_; }

 private:
  // Priority rank of a line: 0 is the highest.
  int Rank(int line) const { return (line - lowest_ - 1) & 7; }
  int HighestInService() const;  // line, or -1
  void EndOfInterrupt(int line, bool rotate);

  u8 irr_ = 0;    // edge latches
  u8 level_ = 0;  // current input levels
  u8 isr_ = 0;
  u8 imr_ = 0;
  u8 vector_base_ = 0;
  int lowest_ = 7;  // the line with the lowest priority (fixed: IR7)
  bool read_isr_ = false;
  bool auto_eoi_ = false;
  bool rotate_in_aeoi_ = false;
  // Initialisation: which ICW the data port expects next (0 = none).
  int icw_step_ = 0;
  bool icw4_needed_ = false;
  bool single_ = false;
};

// The pair as the machine sees it: the interrupt controller behind every
// device's IRQ line and the I/O device on ports 20h-21h and A0h-A1h.
class PicPair : public InterruptController, public IoDevice {
 public:
  PicPair();

  // InterruptController.
  void SetIrqLine(int irq, bool high) override;
  int Acknowledge() override;

  // IoDevice.
  u8 In(u16 port) override;
  void Out(u16 port, u8 value) override;

  Pic8259& master() { return master_; }
  Pic8259& slave() { return slave_; }

  // Programs both chips as the BIOS does at power-on: edge triggered,
  // cascaded, master vectors 08h-0Fh, slave 70h-77h, 8086 mode.
  void BiosInitialise();

 private:
  // The slave's INT output drives the master's IR2; then the master's INT
  // output is noted for the machine's cheap test.
  void Cascade();
  void NoteOutput() {
    may_have_request_ = master_.IntOutput();
    if (may_have_request_ && g_pc) g_pc->NoteInterruptRequest();
  }

  Pic8259 master_;
  Pic8259 slave_;
};

// Puts a freshly initialised pair on the bus and makes it the machine's
// interrupt controller (called by Boot).
void PicInit();
// The pair of the running machine (nullptr before PicInit).
PicPair* Pics();

}  // namespace pc
