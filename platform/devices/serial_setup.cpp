// The machine's COM ports: UART address, IRQ and host line for each.
#include "serial_setup.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "charset_line.h"
#include "deferred_line.h"
#include "memory_line.h"
#include "platform/core/machine.h"
#include "platform/core/memory.h"
#include "platform/core/hangup.h"
#include "platform/core/stderr_lines.h"

namespace pc {

namespace {

// Base addresses and IRQs by COM number, as the serial drivers' tables of
// the time give them (COM3/COM4 at their AT addresses: this is no PS/2).
constexpr u16 kComBase[kComPorts] = {0x3F8, 0x2F8, 0x3E8, 0x2E8, 0x4220, 0x4228, 0x5220, 0x5228};
// COM1 and COM3 share IRQ 4 and the other ports share IRQ 3, so an IRQ line can have several
// drivers; DriveIrq combines them.
constexpr int kComIrq[kComPorts] = {4, 3, 4, 3, 3, 3, 3, 3};

// The line as the board hands it over: 38,400 bps locked, 8 data bits, no
// parity, one stop bit, DTR and RTS up.
constexpr u16 kBoardDivisor = 3;
constexpr u8 kBoardLineControl = 0x03;

// The UART's registers as the bus sees them: the first access, whoever
// makes it, is the program opening its port, and opens the line first.
class PortGate : public IoDevice {
 public:
  PortGate(Uart* uart, HostLine* line) : uart_(uart), line_(line) {}
  u8 In(u16 port) override {
    Open();
    return uart_->In(port);
  }
  void Out(u16 port, u8 value) override {
    Open();
    uart_->Out(port, value);
  }

 private:
  void Open() {
    if (opened_) return;
    opened_ = true;
    // From now on the gate has nothing to do: the UART takes its ports
    // itself, one call less at every access.
    uart_->MapPorts();
    if (!line_->Activate()) return;
    // The line's signals as they are now, with no changes to report from
    // the time there was no line yet.
    uart_->Service();
    uart_->In(u16(uart_->base() + uart::kMsr));
    // A signal that ended the wait for the caller ends the program now.
    rt::PollSignals();
  }
  Uart* uart_;
  HostLine* line_;
  bool opened_ = false;
};

struct ComPort {
  LineSpec spec;  // the sysop's QUILLON_COMn, read when the line opens
  std::unique_ptr<HostLine> line;
  std::unique_ptr<Uart> uart;
  std::unique_ptr<PortGate> gate;
  int irq = -1;
};

// Indexed by COM number minus one, as are the bits in g_irq_drivers.
std::array<ComPort, kComPorts> g_ports;
// Which COM ports drive each IRQ line high: the OUT2-gated drivers of
// several cards may share one line, which is high while any of them drives.
std::array<u16, 16> g_irq_drivers{};
bool g_stdio_in_use = false;
bool g_shutdown_registered = false;

// Sets or clears this port's bit and passes on whether any bit is left. With COM1 (bit 0) and COM3
// (bit 2) both raising IRQ 4 the mask is 5; when COM1 lets go it is 4, and the line stays high for
// COM3. irq must be 0 to 15, as it indexes the array unchecked.
void DriveIrq(int com, int irq, bool high) {
  u16 bit = u16(1u << com);
  g_irq_drivers[irq] = high ? u16(g_irq_drivers[irq] | bit) : u16(g_irq_drivers[irq] & ~bit);
  if (InterruptController* pic = Pc().interrupt_controller()) pic->SetIrqLine(irq, g_irq_drivers[irq] != 0);
}

void Remove(int index) {
  ComPort& p = g_ports[index];
  if (p.uart) {
    // What the chip has sent reaches the line before the line closes.
    p.uart->FlushWire();
    if (p.irq >= 0 && p.uart->irq_level()) DriveIrq(index, p.irq, false);
    UnmapIo(p.uart->base(), 8);
    Pc().RemoveDevice(&p.uart->device());
  }
  if (p.line) {
    Pc().RemovePollable(p.line.get());
    p.line->Close();
  }
  p.uart.reset();
  p.gate.reset();
  p.line.reset();
  p.spec = LineSpec{};
  p.irq = -1;
  if (index < 4) Poke16(kBdaComBase.Plus(u16(index * 2)), 0);
}

void RemoveAll() {
  for (int i = 0; i < kComPorts; ++i) Remove(i);
  g_irq_drivers.fill(0);
  g_stdio_in_use = false;
  g_shutdown_registered = false;
}

void Install(int index, UartModel model, u16 base, int irq, std::unique_ptr<HostLine> line) {
  if (!g_shutdown_registered) {
    g_shutdown_registered = true;
    Pc().AtShutdown(RemoveAll);
  }
  Remove(index);
  ComPort& p = g_ports[index];
  p.line = std::move(line);
  p.irq = irq;
  p.uart = std::make_unique<Uart>(model, base, p.line.get(),
                                  [index, irq](bool high) { DriveIrq(index, irq, high); });
  Uart& u = *p.uart;
  p.gate = std::make_unique<PortGate>(&u, p.line.get());
  MapIo(base, 8, p.gate.get());
  Pc().AddDevice(&u.device());
  Pc().AddPollable(p.line.get());
  u.Out(u16(base + uart::kLcr), uart::kLcrDlab);
  u.Out(u16(base + uart::kDll), u8(kBoardDivisor));
  u.Out(u16(base + uart::kDlm), u8(kBoardDivisor >> 8));
  u.Out(u16(base + uart::kLcr), kBoardLineControl);
  u.Out(u16(base + uart::kMcr), uart::kMcrDtr | uart::kMcrRts);
  u.In(u16(base + uart::kMsr));  // no deltas from the set-up
  if (index < 4) Poke16(kBdaComBase.Plus(u16(index * 2)), base);
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

// Accepts bare digits only, with no sign, blank or prefix, and leaves out untouched on failure.
bool ParseNumber(std::string_view s, int radix, long max, long& out) {
  if (s.empty() || s.size() > 12) return false;
  long v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (radix == 16 && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (radix == 16 && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return false;
    }
    v = v * radix + d;
    // Checked after each digit, so v never grows far beyond max and the multiplication cannot
    // overflow.
    if (v > max) return false;
  }
  out = v;
  return true;
}

bool ParsePort(std::string_view s, int& port) {
  long v;
  if (!ParseNumber(s, 10, 65535, v)) return false;
  port = int(v);
  return true;
}

// HOST:PORT, HOST possibly a bracketed IPv6 address.
bool SplitHostPort(std::string_view s, std::string& host, int& port) {
  // The last colon separates the port, so colons inside an IPv6 address do no harm: "[::1]:23"
  // gives host "::1" and port 23. An empty host passes here; the caller decides whether that is
  // allowed.
  std::size_t colon = s.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view h = s.substr(0, colon);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  host = std::string(h);
  return ParsePort(s.substr(colon + 1), port);
}

bool ParseModel(std::string_view s, UartModel& m) {
  std::string v = Lower(s);
  if (v == "8250b" || v == "8250") {
    m = UartModel::k8250B;
  } else if (v == "16450" || v == "8250a") {
    m = UartModel::k16450;
  } else if (v == "16550") {
    m = UartModel::k16550;
  } else if (v == "16550a") {
    m = UartModel::k16550A;
  } else {
    return false;
  }
  return true;
}

// The COM number (1-8) whose eight ports overlap those at `base`, or 0.
int PortAt(u16 base) {
  for (int i = 0; i < kComPorts; ++i) {
    const Uart* u = g_ports[i].uart.get();
    // Two ranges of eight overlap when each starts before the other ends. Against 3F8h, a base of
    // 3FCh overlaps, while 3F0h ends just below it and does not. The sums are computed as int, so
    // FFF8h + 8 does not wrap to zero.
    if (u && base + 8 > u->base() && u->base() + 8 > base) return i + 1;
  }
  return 0;
}

constinit LineOpener g_open_line = nullptr;

std::unique_ptr<HostLine> OpenBareLine(const LineSpec& spec, std::string& error) {
  if (!g_open_line) {
    error = "no host lines on this machine";
    return nullptr;
  }
  return g_open_line(spec, error);
}

std::unique_ptr<HostLine> OpenLine(const LineSpec& spec, std::string& error) {
  return WrapCharset(OpenBareLine(spec, error), spec.charset);
}

bool ParseCharset(std::string_view s, Charset& c) {
  std::string v = Lower(s);
  if (v == "cp437") {
    c = Charset::kCp437;
  } else if (v == "utf8" || v == "utf-8") {
    c = Charset::kUtf8;
  } else if (v == "auto") {
    c = Charset::kAuto;
  } else {
    return false;
  }
  return true;
}

}  // namespace

u16 DefaultComBase(int com) { return com >= 1 && com <= kComPorts ? kComBase[com - 1] : 0; }
int DefaultComIrq(int com) { return com >= 1 && com <= kComPorts ? kComIrq[com - 1] : -1; }

// Text before the first comma selects the line, and each later piece is one option; a repeated
// option overrides the earlier one. out is reset first and may be partly filled when false is
// returned, so use it only on success.
bool ParseComSetting(std::string_view text, ComSetting& out, std::string& error) {
  out = ComSetting{};
  std::size_t comma = text.find(',');
  std::string_view what = text.substr(0, comma);
  LineSpec& l = out.line;
  if (what.starts_with("tcp-listen:")) {
    l.kind = LineSpec::Kind::kTcpListen;
    std::string_view rest = what.substr(11);
    // Without a colon the whole rest is the port and the host stays empty, meaning every
    // interface.
    bool ok = rest.find(':') == std::string_view::npos ? ParsePort(rest, l.port) : SplitHostPort(rest, l.host, l.port);
    if (!ok) {
      error = "expected tcp-listen:[HOST:]PORT";
      return false;
    }
  } else if (what.starts_with("tcp:")) {
    l.kind = LineSpec::Kind::kTcp;
    // Calling out needs a real destination, so the empty host and port 0 that tcp-listen lets
    // through are refused here.
    if (!SplitHostPort(what.substr(4), l.host, l.port) || l.host.empty() || l.port == 0) {
      error = "expected tcp:HOST:PORT";
      return false;
    }
  } else if (what.starts_with("fd:")) {
    l.kind = LineSpec::Kind::kFd;
    long fd;
    if (!ParseNumber(what.substr(3), 10, 1 << 20, fd)) {
      error = "expected fd:N";
      return false;
    }
    l.fd = int(fd);
  } else if (what == "pty") {
    l.kind = LineSpec::Kind::kPty;
  } else if (what.starts_with("tty:")) {
    l.kind = LineSpec::Kind::kTty;
    l.path = std::string(what.substr(4));
    if (l.path.empty()) {
      error = "expected tty:/dev/PATH";
      return false;
    }
  } else if (what == "stdio") {
    l.kind = LineSpec::Kind::kStdio;
  } else {
    error = "unknown line (tcp-listen:, tcp:, fd:, pty, tty:, stdio)";
    return false;
  }
  while (comma != std::string_view::npos) {
    std::size_t next = text.find(',', comma + 1);
    // For "stdio,raw,irq=5" the first round has comma 5 and next 9, giving the three characters
    // "raw"; the last option runs to the end of the text. A trailing comma yields an empty option,
    // which is rejected as unknown.
    std::string_view opt = text.substr(comma + 1, next == std::string_view::npos ? next : next - comma - 1);
    comma = next;
    long v;
    if (opt == "raw") {
      l.raw = true;
    } else if (opt.starts_with("uart=")) {
      if (!ParseModel(opt.substr(5), out.model)) {
        error = "uart= takes 8250b, 16450, 16550 or 16550a";
        return false;
      }
    } else if (opt.starts_with("irq=")) {
      if (!ParseNumber(opt.substr(4), 10, 15, v)) {
        error = "irq= takes 0 to 15";
        return false;
      }
      out.irq = int(v);
    } else if (opt.starts_with("base=")) {
      std::string_view hex = opt.substr(5);
      if (hex.starts_with("0x") || hex.starts_with("0X")) hex = hex.substr(2);
      // FFF8h is the highest base whose eight ports still fit in 16 bits. Zero is refused because
      // SerialInit reads a zero base as "use the default".
      if (!ParseNumber(hex, 16, 0xFFF8, v) || v == 0) {
        error = "base= takes a hexadecimal port address";
        return false;
      }
      out.base = u16(v);
    } else if (opt.starts_with("charset=")) {
      if (!ParseCharset(opt.substr(8), l.charset)) {
        error = "charset= takes cp437, utf8 or auto";
        return false;
      }
    } else {
      error = "unknown option '" + std::string(opt) + "' (raw, uart=, irq=, base=, charset=)";
      return false;
    }
  }
  return true;
}

void SetLineOpener(LineOpener open) { g_open_line = open; }

void SerialInit() {
  RemoveAll();
  for (int com = 1; com <= kComPorts; ++com) {
    std::string name = "QUILLON_COM" + std::to_string(com);
    const char* env = std::getenv(name.c_str());
    if (!env || !*env) continue;
    ComSetting s;
    std::string error;
    if (!ParseComSetting(env, s, error)) {
      SayOnStderr("quillon: " + name + "=" + env + ": " + error + "; COM" + std::to_string(com) + " has no UART");
      continue;
    }
    u16 base = s.base ? s.base : DefaultComBase(com);
    if (int taken = PortAt(base)) {
      char at[8];
      std::snprintf(at, sizeof at, "%04Xh", unsigned(ComUart(taken)->base()));
      SayOnStderr("quillon: " + name + "=" + env + ": its ports overlap COM" + std::to_string(taken) + "'s at " + at +
                  "; COM" + std::to_string(com) + " has no UART");
      continue;
    }
    // The line opens when the program first uses the port, as its setting
    // then says (the drop file may still have told it about the board).
    const int index = com - 1;
    auto line = std::make_unique<DeferredLine>(
        [index](std::string& why) { return OpenLine(g_ports[index].spec, why); }, name + "=" + env);
    if (s.line.kind == LineSpec::Kind::kStdio) g_stdio_in_use = true;
    Install(index, s.model, base, s.irq >= 0 ? s.irq : DefaultComIrq(com), std::move(line));
    g_ports[index].spec = s.line;
  }
}

bool ComSetBySysop(int com) {
  if (com < 1 || com > kComPorts) return false;
  const char* env = std::getenv(("QUILLON_COM" + std::to_string(com)).c_str());
  return env && *env;
}

void BoardNegotiatedTelnet(int com) {
  if (com < 1 || com > kComPorts) return;
  LineSpec& spec = g_ports[com - 1].spec;
  if (spec.kind == LineSpec::Kind::kStdio || spec.kind == LineSpec::Kind::kFd) spec.telnet_agreed = true;
}

bool MapBoardLine(int com, const LineSpec& spec, std::string& error) {
  if (com < 1 || com > kComPorts) {
    error = "no COM" + std::to_string(com);
    return false;
  }
  if (ComSetBySysop(com)) return true;
  std::unique_ptr<HostLine> line = OpenLine(spec, error);
  if (!line) return false;
  Install(com - 1, UartModel::k16550A, DefaultComBase(com), DefaultComIrq(com), std::move(line));
  return true;
}

bool StdioLineInUse() { return g_stdio_in_use; }

// These pointers are borrowed: they end when the port is removed or replaced. An empty slot or a
// number out of range gives nullptr.
Uart* ComUart(int com) { return com >= 1 && com <= kComPorts ? g_ports[com - 1].uart.get() : nullptr; }
HostLine* ComLine(int com) { return com >= 1 && com <= kComPorts ? g_ports[com - 1].line.get() : nullptr; }

// Takes away the chip but keeps the line open and polled, so ComLine still returns it. A later
// Remove or Install on the same slot closes it.
void DetachComUart(int com) {
  if (com < 1 || com > kComPorts) return;
  ComPort& p = g_ports[com - 1];
  if (!p.uart) return;
  p.uart->FlushWire();
  if (p.irq >= 0 && p.uart->irq_level()) DriveIrq(com - 1, p.irq, false);
  UnmapIo(p.uart->base(), 8);
  Pc().RemoveDevice(&p.uart->device());
  p.uart.reset();
  p.gate.reset();
  p.irq = -1;
  if (com <= 4) Poke16(kBdaComBase.Plus(u16((com - 1) * 2)), 0);
}

// com must be 1 to 8. The table owns the line, so the reference holds only until the port is
// removed or replaced.
MemoryLine& AttachMemoryLine(int com, UartModel model) {
  auto line = std::make_unique<MemoryLine>();
  MemoryLine& ref = *line;
  Install(com - 1, model, DefaultComBase(com), DefaultComIrq(com), std::move(line));
  return ref;
}

}  // namespace pc
