// The resident FOSSIL driver. Each served port has a receive and a
// transmit ring; at every service point bytes move between the rings and
// the port's host line, at the line's pace (a line carries bytes, not bits,
// so the baud rate set by function 00h is only remembered).
#include "fossil.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "memory_line.h"
#include "serial_setup.h"
#include "platform/core/cpu.h"
#include "platform/core/machine.h"
#include "platform/core/memory.h"
#include "platform/core/hangup.h"

namespace pc {

using namespace fossil;

namespace {

constexpr u8 kXon = 0x11;
constexpr u8 kXoff = 0x13;
// The receive flow control holds the far end above three quarters full and
// lets it go again below one quarter.
constexpr std::size_t kHighWater = kReceiveSize * 3 / 4;
constexpr std::size_t kLowWater = kReceiveSize / 4;
// A program that takes or sends a byte is busy with it, not idle.
constexpr int kBusyAfterByte = 2;
// Function 07h: the timer tick interrupt, ticks per second, ms per tick.
constexpr u8 kTickVector = 0x1C;
constexpr u8 kTicksPerSecond = 18;
constexpr u16 kMsPerTick = 55;
// Where the identification string lives: the ROM area, as for a driver
// loaded from an option ROM.
constexpr FarPtr kIdent{0xF000, 0xD000};
constexpr char kIdentText[] = "quillon virtual FOSSIL, revision 5";

struct Ring {
  std::vector<u8> bytes;
  std::size_t head = 0, count = 0;

  void Reset(std::size_t size) {
    bytes.assign(size, 0);
    head = count = 0;
  }
  std::size_t size() const { return bytes.size(); }
  void Push(u8 b) {
    bytes[(head + count) % bytes.size()] = b;
    ++count;
  }
  u8 Front() const { return bytes[head]; }
  u8 Pop() {
    u8 b = bytes[head];
    head = (head + 1) % bytes.size();
    --count;
    return b;
  }
  void Clear() { head = count = 0; }
};

struct Port {
  HostLine* line = nullptr;
  std::unique_ptr<HostLine> owned;
  bool active = false;  // initialised (04h) and not deinitialised (05h)
  u8 line_params = kBoardLine;
  u8 flow = 0;
  bool dtr = false;
  bool tx_held = false;  // by a received XOFF
  bool xoff_sent = false;
  bool rts_dropped = false;
  u16 last_status = 0xFFFF;  // the last 03h answer, to tell a poll from news
  Ring rx, tx;

  bool Served() const { return line != nullptr; }
  std::size_t TxCapacity() const { return tx.size() - 1; }
  std::size_t RxFree() const { return rx.size() - rx.count; }
  std::size_t TxFree() const { return TxCapacity() - tx.count; }

  u16 Status() const {
    u8 ah = 0;
    if (rx.count > 0) ah |= kDataReady;
    if (TxFree() > 0) ah |= kTxRoom;
    if (tx.count == 0) ah |= kTxEmpty;
    LineSignals s = line->Signals();
    u8 al = kAlwaysSet;
    if (s.clear_to_send) al |= kCts;
    if (s.data_set_ready) al |= kDsr;
    if (s.ring) al |= kRing;
    if (s.carrier) al |= kCarrier;
    return u16(ah << 8 | al);
  }

  // Receive flow control follows the fill level after every change.
  void FollowReceiveLevel() {
    if (rx.count >= kHighWater) {
      if ((flow & kSendXonXoff) && !xoff_sent) {
        line->Write(&kXoff, 1);
        xoff_sent = true;
      }
      if ((flow & kCtsRts) && !rts_dropped) {
        line->SetRts(false);
        rts_dropped = true;
      }
    } else if (rx.count <= kLowWater) {
      ReleaseFarEnd();
    }
  }
  void ReleaseFarEnd() {
    if (xoff_sent) {
      line->Write(&kXon, 1);
      xoff_sent = false;
    }
    if (rts_dropped) {
      line->SetRts(true);
      rts_dropped = false;
    }
  }

  // Bytes from the line as far as the receive ring has room; what does not
  // fit waits in the line. An obeyed XOFF/XON is taken, not buffered.
  bool Pull() {
    bool moved = false;
    u8 buf[256];
    while (RxFree() > 0) {
      std::size_t n = line->Read(buf, RxFree() < sizeof buf ? RxFree() : sizeof buf);
      if (n == 0) break;
      moved = true;
      for (std::size_t i = 0; i < n; ++i) {
        if ((flow & kObeyXonXoff) && (buf[i] == kXoff || buf[i] == kXon)) {
          tx_held = buf[i] == kXoff;
        } else {
          rx.Push(buf[i]);
        }
      }
    }
    return moved;
  }

  bool MayTransmit() const {
    if ((flow & kObeyXonXoff) && tx_held) return false;
    if (flow & kCtsRts) return line->Signals().clear_to_send;
    return line->CanWrite();
  }
  bool Push() {
    if (!active) return false;
    bool moved = false;
    while (tx.count > 0 && MayTransmit()) {
      u8 b = tx.Pop();
      line->Write(&b, 1);
      moved = true;
    }
    return moved;
  }

  void Service() {
    if (!active) return;
    bool moved = Pull();
    FollowReceiveLevel();
    if (Push()) moved = true;
    if (moved) Pc().NoteActivity();
  }

  void SetFlow(u8 bits) {
    flow = u8(bits & (kObeyXonXoff | kCtsRts | kSendXonXoff));
    if (!(flow & kObeyXonXoff)) tx_held = false;
    if (!(flow & kSendXonXoff) && xoff_sent) {
      line->Write(&kXon, 1);
      xoff_sent = false;
    }
    if (!(flow & kCtsRts) && rts_dropped) {
      line->SetRts(true);
      rts_dropped = false;
    }
  }
};

class Driver : public Device {
 public:
  Port ports[kPorts];

  void Service() override {
    for (Port& p : ports)
      if (p.Served()) p.Service();
  }
};

std::unique_ptr<Driver> g_driver;

Port* Served(u16 dx) {
  if (!g_driver || dx >= kPorts) return nullptr;
  Port& p = g_driver->ports[dx];
  return p.Served() ? &p : nullptr;
}

// Waits as a resident driver does: with interrupts enabled (its own
// would fill the buffers), idling between looks at the service points that
// move this driver's bytes.
template <typename Done>
void WaitUntil(Done done) {
  Machine& m = Pc();
  bool was = m.interrupts_enabled;
  m.SetInterruptFlag(true);
  while (!done()) m.Idle();
  m.SetInterruptFlag(was);
}

void SetLine(Port& p, Registers& r) {
  p.line_params = r.al();
  r.ax = p.Status();
}

void TransmitWaiting(Port& p, Registers& r) {
  // Once the carrier is gone the line takes everything, so this ends; a
  // deinitialised port sends nothing, so its full buffer is not waited on.
  WaitUntil([&] { return p.TxFree() > 0 || !p.active; });
  if (p.TxFree() > 0) p.tx.Push(r.al());
  p.Push();
  Pc().NoteBusy(kBusyAfterByte);
  r.ax = p.Status();
}

void ReceiveWaiting(Port& p, Registers& r) {
  WaitUntil([&] { return p.rx.count > 0 || !p.line->Signals().carrier; });
  if (p.rx.count == 0) {
    // Nothing buffered and no carrier: no byte can ever come. Answer
    // every error bit instead of hanging the machine.
    r.ax = 0xFFFF;
    return;
  }
  r.ax = p.rx.Pop();
  p.FollowReceiveLevel();
  Pc().NoteBusy(kBusyAfterByte);
}

void Status(Port& p, Registers& r) {
  r.ax = p.Status();
  if (r.ax == p.last_status) {
    Pc().NoteSpin();
  } else {
    p.last_status = r.ax;
    Pc().NoteActivity();
  }
}

void Initialise(Port& p, Registers& r) {
  // The buffers stay: a board that hands its caller over keeps what he
  // typed ahead.
  p.active = true;
  if (!p.dtr) {
    p.line->SetDtr(true);
    p.dtr = true;
  }
  r.ax = kSignature;
  r.bx = u16(kRevision << 8 | kMaxFunction);
}

void SetDtr(Port& p, Registers& r) {
  p.dtr = r.al() != 0;
  p.line->SetDtr(p.dtr);
}

void TimerInfo(Registers& r) {
  r.ax = u16(kTicksPerSecond << 8 | kTickVector);
  r.dx = kMsPerTick;
}

void TransmitNoWait(Port& p, Registers& r) {
  if (p.TxFree() == 0) {
    r.ax = 0;
    return;
  }
  p.tx.Push(r.al());
  p.Push();
  Pc().NoteBusy(kBusyAfterByte);
  r.ax = 1;
}

void Peek(Port& p, Registers& r) { r.ax = p.rx.count > 0 ? p.rx.Front() : 0xFFFF; }

// Keyboard functions through the BIOS: 0Dh looks, 0Eh takes (waiting).
void KeyPeek(Registers& r) {
  Registers k;
  k.set_ah(0x01);
  Intr(0x16, k);
  r.ax = k.zero() ? 0xFFFF : k.ax;
}
void KeyRead(Registers& r) {
  Registers k;
  k.set_ah(0x00);
  Intr(0x16, k);
  r.ax = k.ax;
}

void Info(Port& p, Registers& r) {
  u8 block[kInfoSize];
  auto put16 = [&](int at, std::size_t v) {
    block[at] = u8(v);
    block[at + 1] = u8(v >> 8);
  };
  put16(0, kInfoSize);
  block[2] = kRevision;  // the revision of the function set
  block[3] = 0;          // this driver's own revision
  put16(4, kIdent.ofs);
  put16(6, kIdent.seg);
  put16(8, p.rx.size());
  put16(10, p.RxFree());
  put16(12, p.tx.size());
  put16(14, p.TxFree());
  block[16] = 80;
  block[17] = u8(Peek8(kBdaRowsMinus1) + 1);  // the screen's rows, as the BIOS keeps them
  block[18] = p.line_params;
  u16 n = r.cx < kInfoSize ? r.cx : kInfoSize;
  MemWrite(FarPtr{r.es, r.di}, block, n);
  r.ax = n;
}

void Int14(Registers& r) {
  u8 fn = r.ah();
  if (fn == 0x07) return TimerInfo(r);
  if (fn == 0x0D) return KeyPeek(r);
  if (fn == 0x0E) return KeyRead(r);
  Port* p = Served(r.dx);
  if (!p) return;  // not a port of this driver: the request falls through
  // The program's first call on its port opens the line behind it.
  if (p->line->Activate()) rt::PollSignals();
  // A call may change what the driver moves (a port opened, flow control,
  // room in a ring): the next service point looks at its lines.
  Pc().MarkDue();
  switch (fn) {
    case 0x00: SetLine(*p, r); break;
    case 0x01: TransmitWaiting(*p, r); break;
    case 0x02: ReceiveWaiting(*p, r); break;
    case 0x03: Status(*p, r); break;
    case 0x04: Initialise(*p, r); break;
    case 0x05: p->active = false; break;
    case 0x06: SetDtr(*p, r); break;
    case 0x08: WaitUntil([&] { return p->tx.count == 0 || !p->active; }); break;
    case 0x09: p->tx.Clear(); break;
    case 0x0A:
      p->rx.Clear();
      p->FollowReceiveLevel();
      break;
    case 0x0B: TransmitNoWait(*p, r); break;
    case 0x0C: Peek(*p, r); break;
    case 0x0F: p->SetFlow(r.al()); break;
    case 0x1B: Info(*p, r); break;
    default: break;  // functions this driver does not offer leave AX alone
  }
}

// Unloading at shutdown: what is still queued goes to the line, which sends
// it as it closes (the driver stays resident after the door, on a PC).
void Unload() {
  if (!g_driver) return;
  for (Port& p : g_driver->ports) {
    if (!p.Served()) continue;
    while (p.tx.count > 0) {
      u8 b = p.tx.Pop();
      p.line->Write(&b, 1);
    }
    if (p.owned) {
      Pc().RemovePollable(p.owned.get());
      p.owned->Close();
    }
  }
  Pc().RemoveDevice(g_driver.get());
  g_driver.reset();
}

}  // namespace

void FossilInstall() {
  Unload();
  g_driver = std::make_unique<Driver>();
  Pc().AddDevice(g_driver.get());
  Pc().AtShutdown(Unload);
  MemWrite(kIdent, kIdentText, sizeof kIdentText);
  SetIntVec(0x14, RegisterFarHandler("fossil int 14h", Int14));
}

bool FossilInstalled() { return g_driver != nullptr; }

void FossilServe(int port, HostLine* line) {
  if (!g_driver || port < 0 || port >= kPorts || !line) return;
  Port& p = g_driver->ports[port];
  if (p.owned && p.owned.get() != line) {
    Pc().RemovePollable(p.owned.get());
    p.owned.reset();
  }
  p.line = line;
  p.active = true;
  p.line_params = kBoardLine;
  p.flow = 0;
  p.tx_held = p.xoff_sent = p.rts_dropped = false;
  p.last_status = 0xFFFF;
  p.rx.Reset(kReceiveSize);
  p.tx.Reset(kTransmitSize);
  p.dtr = true;
  line->SetDtr(true);
  line->SetRts(true);
}

MemoryLine& FossilAttachMemoryLine(int port) {
  if (!g_driver) FossilInstall();
  auto line = std::make_unique<MemoryLine>();
  MemoryLine& ref = *line;
  Port& p = g_driver->ports[port & (kPorts - 1)];
  FossilServe(port & (kPorts - 1), line.get());
  Pc().AddPollable(line.get());
  p.owned = std::move(line);
  return ref;
}

std::size_t FossilReceiveCount(int port) {
  return g_driver && port >= 0 && port < kPorts ? g_driver->ports[port].rx.count : 0;
}
std::size_t FossilTransmitCount(int port) {
  return g_driver && port >= 0 && port < kPorts ? g_driver->ports[port].tx.count : 0;
}

void FossilInit() {
  const char* env = std::getenv("QUILLON_FOSSIL");
  if (!env || std::strcmp(env, "1") != 0) return;
  FossilInstall();
  for (int com = 1; com <= kComPorts; ++com) {
    HostLine* line = ComLine(com);
    if (!line) continue;
    DetachComUart(com);
    FossilServe(com - 1, line);
  }
}

}  // namespace pc
