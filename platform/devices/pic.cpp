// The AT's two cascaded 8259A programmable interrupt controllers.
#include "pic.h"

#include <memory>

#include "platform/core/machine.h"

namespace pc {

namespace {

// ICW1 is a command-port write with D4 set; OCW3 has D3 set, OCW2 neither.
constexpr u8 kIcw1 = 0x10;
constexpr u8 kIcw1Ic4 = 0x01;     // ICW4 follows
constexpr u8 kIcw1Single = 0x02;  // no slaves: no ICW3
constexpr u8 kOcw3 = 0x08;
constexpr u8 kOcw3ReadRegister = 0x02;  // RR: the next command-port read...
constexpr u8 kOcw3ReadIsr = 0x01;       // RIS: ...gives ISR, else IRR
constexpr u8 kIcw4AutoEoi = 0x02;

// OCW2 commands (bits R, SL, EOI).
constexpr u8 kRotateAeoiClear = 0x00;
constexpr u8 kNonSpecificEoi = 0x20;
constexpr u8 kNoOperation = 0x40;
constexpr u8 kSpecificEoi = 0x60;
constexpr u8 kRotateAeoiSet = 0x80;
constexpr u8 kRotateNonSpecificEoi = 0xA0;
constexpr u8 kSetPriority = 0xC0;
constexpr u8 kRotateSpecificEoi = 0xE0;

constexpr int kCascadeLine = 2;

// The AT BIOS's programming: ICW1 11h (edge, cascade, ICW4), ICW2 the
// vector base, ICW3 04h on the master (slave on IR2) and 02h on the slave
// (its identity), ICW4 01h (8086 mode, normal EOI).
constexpr u8 kBiosIcw1 = 0x11;
constexpr u8 kBiosIcw4 = 0x01;
constexpr u8 kMasterVectors = 0x08;
constexpr u8 kSlaveVectors = 0x70;
// Timer, keyboard and cascade open; the serial and parallel lines stay
// masked until a driver takes them.
constexpr u8 kBiosMasterMask = 0xB8;
constexpr u8 kBiosSlaveMask = 0xFF;

std::unique_ptr<PicPair> g_pics;

}  // namespace

// ---- one chip ---------------------------------------------------------------

u8 Pic8259::ReadCommand() const { return read_isr_ ? isr_ : irr(); }

u8 Pic8259::ReadData() const { return imr_; }

void Pic8259::WriteCommand(u8 v) {
  if (v & kIcw1) {
    // Starting initialisation resets the edge latches, the mask, the
    // priority and the register read select.
    irr_ = 0;
    isr_ = 0;
    imr_ = 0;
    lowest_ = 7;
    read_isr_ = false;
    auto_eoi_ = false;
    rotate_in_aeoi_ = false;
    icw4_needed_ = v & kIcw1Ic4;
    single_ = v & kIcw1Single;
    icw_step_ = 2;
    return;
  }
  if (v & kOcw3) {
    if (v & kOcw3ReadRegister) read_isr_ = v & kOcw3ReadIsr;
    return;
  }
  int line = v & 7;
  switch (v & 0xE0) {
    case kRotateAeoiClear: rotate_in_aeoi_ = false; break;
    case kRotateAeoiSet: rotate_in_aeoi_ = true; break;
    case kNonSpecificEoi: EndOfInterrupt(HighestInService(), false); break;
    case kRotateNonSpecificEoi: EndOfInterrupt(HighestInService(), true); break;
    case kSpecificEoi: EndOfInterrupt(line, false); break;
    case kRotateSpecificEoi: EndOfInterrupt(line, true); break;
    case kSetPriority: lowest_ = line; break;
    case kNoOperation: break;
  }
}

void Pic8259::WriteData(u8 v) {
  switch (icw_step_) {
    case 2:
      vector_base_ = u8(v & 0xF8);
      icw_step_ = single_ ? (icw4_needed_ ? 4 : 0) : 3;
      return;
    case 3:
      // The cascade wiring is fixed on this board (slave on IR2).
      icw_step_ = icw4_needed_ ? 4 : 0;
      return;
    case 4:
      auto_eoi_ = v & kIcw4AutoEoi;
      icw_step_ = 0;
      return;
    default:
      imr_ = v;
  }
}

void Pic8259::SetInput(int line, bool high) {
  u8 bit = u8(1u << (line & 7));
  if (high) {
    if (!(level_ & bit)) irr_ |= bit;
    level_ |= bit;
  } else {
    level_ &= u8(~bit);
    irr_ &= u8(~bit);
  }
}

int Pic8259::HighestInService() const {
  int best = -1;
  for (int line = 0; line < 8; ++line) {
    if ((isr_ >> line & 1) && (best < 0 || Rank(line) < Rank(best))) best = line;
  }
  return best;
}

int Pic8259::PendingLine() const {
  u8 pending = u8(irr_ & level_ & ~imr_);
  int best = -1;
  for (int line = 0; line < 8; ++line) {
    if ((pending >> line & 1) && (best < 0 || Rank(line) < Rank(best))) best = line;
  }
  if (best < 0) return -1;
  // Fully nested: only a higher priority interrupts one in service.
  int busy = HighestInService();
  if (busy >= 0 && Rank(best) >= Rank(busy)) return -1;
  return best;
}

bool Pic8259::IntOutput() const { return PendingLine() >= 0; }

u8 Pic8259::Acknowledge(int line) {
  u8 bit = u8(1u << (line & 7));
  irr_ &= u8(~bit);
  if (!auto_eoi_) {
    isr_ |= bit;
  } else if (rotate_in_aeoi_) {
    lowest_ = line & 7;
  }
  return u8(vector_base_ | (line & 7));
}

void Pic8259::EndOfInterrupt(int line, bool rotate) {
  if (line < 0) return;
  isr_ &= u8(~(1u << (line & 7)));
  if (rotate) lowest_ = line & 7;
}

// ---- the pair ---------------------------------------------------------------

PicPair::PicPair() { may_have_request_ = false; }

void PicPair::BiosInitialise() {
  master_.WriteCommand(kBiosIcw1);
  master_.WriteData(kMasterVectors);
  master_.WriteData(u8(1u << kCascadeLine));
  master_.WriteData(kBiosIcw4);
  slave_.WriteCommand(kBiosIcw1);
  slave_.WriteData(kSlaveVectors);
  slave_.WriteData(kCascadeLine);
  slave_.WriteData(kBiosIcw4);
  master_.WriteData(kBiosMasterMask);
  slave_.WriteData(kBiosSlaveMask);
  Cascade();
}

void PicPair::Cascade() {
  master_.SetInput(kCascadeLine, slave_.IntOutput());
  NoteOutput();
}

void PicPair::SetIrqLine(int irq, bool high) {
  if (irq < 0 || irq > 15) return;
  if (irq < 8) {
    // IR2 of the master carries the slave; on an AT, IRQ 2 of the bus is
    // wired to the slave's IR1 (IRQ 9).
    if (irq == kCascadeLine) {
      slave_.SetInput(1, high);
      Cascade();
    } else {
      master_.SetInput(irq, high);
      NoteOutput();
    }
  } else {
    slave_.SetInput(irq - 8, high);
    Cascade();
  }
}

int PicPair::Acknowledge() {
  int line = master_.PendingLine();
  if (line < 0) return -1;
  if (line != kCascadeLine) {
    u8 vector = master_.Acknowledge(line);
    NoteOutput();
    return vector;
  }
  master_.Acknowledge(kCascadeLine);
  int sline = slave_.PendingLine();
  // A slave request can only have gone away between the two cycles on real
  // hardware; the chip then answers with its IR7 vector.
  u8 vector = sline >= 0 ? slave_.Acknowledge(sline) : u8(slave_.vector_base() | 7);
  Cascade();
  return vector;
}

u8 PicPair::In(u16 port) {
  switch (port) {
    case 0x20: return master_.ReadCommand();
    case 0x21: return master_.ReadData();
    case 0xA0: return slave_.ReadCommand();
    case 0xA1: return slave_.ReadData();
  }
  return 0xFF;
}

void PicPair::Out(u16 port, u8 value) {
  switch (port) {
    case 0x20: master_.WriteCommand(value); NoteOutput(); break;
    case 0x21: master_.WriteData(value); NoteOutput(); break;
    case 0xA0: slave_.WriteCommand(value); Cascade(); break;
    case 0xA1: slave_.WriteData(value); Cascade(); break;
  }
}

PicPair* Pics() { return g_pics.get(); }

void PicInit() {
  auto pics = std::make_unique<PicPair>();
  pics->BiosInitialise();
  MapIo(0x20, 2, pics.get());
  MapIo(0xA0, 2, pics.get());
  Pc().SetInterruptController(pics.get());
  g_pics = std::move(pics);
  Pc().AtShutdown([] {
    UnmapIo(0x20, 2);
    UnmapIo(0xA0, 2);
    if (PcBooted()) Pc().SetInterruptController(nullptr);
    g_pics.reset();
  });
}

}  // namespace pc
