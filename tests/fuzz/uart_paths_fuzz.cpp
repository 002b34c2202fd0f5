// The UART's fast path against its plain path: two chips of the same model,
// one with the fast path and one without, get the same register accesses,
// the same bytes and signals from the caller's side and the same moves of
// the clock. Every register read, the IRQ line after every step and the
// bytes that reach the line must be the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/devices/memory_line.h"
#include "platform/devices/serial_setup.h"
#include "platform/devices/uart.h"

namespace {

constexpr pc::UartModel kModels[] = {pc::UartModel::k8250B, pc::UartModel::k16450, pc::UartModel::k16550,
                                     pc::UartModel::k16550A};

struct Side {
  pc::MemoryLine* line;
  pc::Uart* uart;
};

// One step on one side; answers what a read gave (0 for the rest).
pc::u8 Step(Side& s, pc::u8 op, pc::u8 value) {
  // The low three bits pick the step, the next three a register.
  const pc::u16 port = pc::u16(s.uart->base() + (op >> 3) % 8);
  switch (op % 8) {
    case 0: s.uart->Out(port, value); return 0;
    case 1:
    case 2: return s.uart->In(port);
    case 3: s.line->CallerSends(std::string(1 + value % 20, char(value))); return 0;
    case 4: s.line->SetReceiveWindow(value == 255 ? SIZE_MAX : value % 24); return 0;
    case 5: s.line->SetCarrier(value & 1); return 0;
    case 6: s.uart->Service(); return 0;
    default: s.uart->FlushWire(); return 0;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  fuzz::BootFresh();
  pc::DisableInterrupts();
  const pc::UartModel model = kModels[data[0] % 4];
  Side fast{&pc::AttachMemoryLine(1, model), pc::ComUart(1)};
  Side plain{&pc::AttachMemoryLine(2, model), pc::ComUart(2)};
  FUZZ_CHECK(fast.uart && plain.uart);
  plain.uart->SetFastPath(false);
  for (std::size_t i = 1; i + 1 < size; i += 2) {
    const pc::u8 op = data[i], value = data[i + 1];
    if (op >= 0xF0) {
      // Time passes for both (a FIFO time-out, a held request's moment).
      pc::Pc().vclock().Reached(pc::Pc().clock().Now() + 1 + value * 97);
      continue;
    }
    // No spin detector idles the machine (and services both chips) between
    // the two sides of a step.
    pc::Pc().NoteActivity();
    const pc::u8 a = Step(fast, op, value);
    pc::Pc().NoteActivity();
    FUZZ_CHECK(a == Step(plain, op, value));
    FUZZ_CHECK(fast.uart->irq_level() == plain.uart->irq_level());
  }
  fast.uart->FlushWire();
  plain.uart->FlushWire();
  FUZZ_CHECK(fast.line->TakeSent() == plain.line->TakeSent());
  return 0;
}
