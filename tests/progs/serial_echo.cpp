// A caller on COM1, as QUILLON_COM1 maps it, talks to a polling program
// that drives the UART through its registers: every byte comes back upper-
// cased until the caller sends Q (then "BYE", and the program hangs up by
// dropping DTR) or the carrier goes (exit code 3). Exit code 2: COM1 has no
// UART.
#include <cctype>

#include "platform/devices/devices.h"
#include "platform/platform.h"

using namespace pc;
using namespace pc::uart;

namespace {

u16 g_base = 0;

void Send(u8 b) {
  while (!(PortIn8(u16(g_base + kLsr)) & kLsrThre)) {
  }
  PortOut8(g_base, b);
}

}  // namespace

int main() {
  BootOptions opts;
  opts.virtual_clock = false;
  Boot(opts);
  if (!ComUart(1)) return 2;
  g_base = Peek16(kBdaComBase);
  PortOut8(u16(g_base + kMcr), kMcrDtr | kMcrRts);
  int result = 3;
  while (PortIn8(u16(g_base + kMsr)) & kMsrDcd) {
    if (!(PortIn8(u16(g_base + kLsr)) & kLsrDr)) continue;
    u8 b = PortIn8(g_base);
    if (b == 'Q') {
      for (char c : std::string("BYE\r\n")) Send(u8(c));
      while (!(PortIn8(u16(g_base + kLsr)) & kLsrTemt)) {
      }
      PortOut8(u16(g_base + kMcr), kMcrRts);
      result = 0;
      break;
    }
    Send(u8(std::toupper(b)));
  }
  ShutdownMachine();
  return result;
}
