// Test support for the UART driver: UART models on the virtual PC's bus
// with in-memory lines as their wires (the test plays the caller).
#pragma once
#include <cstring>
#include <vector>

#include "platform/devices/devices.h"
#include "tests/comm/port_test_support.h"

namespace testing_comm {

// A UART model of this test's own at any address and IRQ, its wire a line
// the test owns. It leaves the bus when it goes out of scope.
struct OwnUart {
  OwnUart(pc::HostLine* line, pc::u16 base, int irq, pc::UartModel model = pc::UartModel::k16550A)
      : base(base), uart(model, base, line, [irq](bool high) {
          pc::Pc().interrupt_controller()->SetIrqLine(irq, high);
        }) {
    uart.MapPorts();
    pc::Pc().AddDevice(&uart.device());
  }
  ~OwnUart() {
    pc::UnmapIo(base, 8);
    pc::Pc().RemoveDevice(&uart.device());
  }
  pc::u16 base;
  pc::Uart uart;
};

// The tick count as it stands, without a service point.
inline pc::u32 TicksNow() {
  pc::u32 t;
  std::memcpy(&t, pc::MemAt(pc::kBdaTicks), 4);
  return t;
}

// A memory line that notes every change of the DTR and RTS pins, with the
// tick and the receive count of `port` at that moment.
class RecordingLine : public pc::MemoryLine {
 public:
  struct Change {
    char pin;  // 'D' or 'R'
    bool on;
    pc::u32 tick;
    pc::u16 in_count;
  };
  PortRecord* port = nullptr;
  std::vector<Change> changes;

  void SetDtr(bool on) override {
    if (on != dtr()) Note('D', on);
    MemoryLine::SetDtr(on);
  }
  void SetRts(bool on) override {
    if (on != rts()) Note('R', on);
    MemoryLine::SetRts(on);
  }

 private:
  void Note(char pin, bool on) { changes.push_back({pin, on, TicksNow(), port ? port->InCount : pc::u16(0)}); }
};

// Register access for checks, as a program would do it.
inline pc::u8 Reg(pc::u16 base, pc::u16 reg) { return pc::PortIn8(pc::u16(base + reg)); }
inline void SetReg(pc::u16 base, pc::u16 reg, pc::u8 v) { pc::PortOut8(pc::u16(base + reg), v); }
inline pc::u16 Divisor(pc::u16 base) {
  pc::u8 lcr = Reg(base, 3);
  SetReg(base, 3, pc::u8(lcr | 0x80));
  pc::u16 d = pc::u16(Reg(base, 0) | Reg(base, 1) << 8);
  SetReg(base, 3, lcr);
  return d;
}
inline void SetDivisor(pc::u16 base, pc::u16 d) {
  pc::u8 lcr = Reg(base, 3);
  SetReg(base, 3, pc::u8(lcr | 0x80));
  SetReg(base, 0, pc::u8(d));
  SetReg(base, 1, pc::u8(d >> 8));
  SetReg(base, 3, lcr);
}

// Runs service points until `done` holds or `limit` of them have passed.
template <typename F>
bool ServiceUntil(F&& done, int limit = 100000) {
  for (int i = 0; i < limit; ++i) {
    if (done()) return true;
    pc::Pc().ServicePoint();
  }
  return done();
}

}  // namespace testing_comm
