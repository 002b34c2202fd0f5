// The driver table in force, the table of open ports, error reporting and
// the library's start-up and exit procedure.
#include <cstring>

#include "comm/fossil_driver.h"
#include "comm/port.h"
#include "comm/uart.h"
#include "platform/runtime/runtime.h"

using pc::u16;
using pc::u32;
using pc::u8;

// Until a filling routine runs only slot 18 has an entry; it is harmless.
DriverTable Driver = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, PortReportErrorCommon,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};
static_assert(sizeof(DriverTable) == DriverSlots * sizeof(void (*)()));

PortRecord* PortTable[PortTableSize + 1] = {};

void PortDefaultErrorProc(u32, u16&) {}
bool PortDefaultAbortFunc() { return false; }

void PortReportErrorCommon(PortRecord* p, u16 code) {
  PortError = code;
  if (p->ErrorProc != PortDefaultErrorProc) p->ErrorProc(p->ErrorData, code);
  if (p->StripClass) PortError = u16(PortError % PeReported);
}

int PortTableFree(int first, int last) {
  for (int i = first; i <= last; ++i)
    if (PortTable[i] == nullptr) return i;
  return 0;
}

namespace {

pc::rt::ExitProcPtr saved_exit_proc = nullptr;

// Closes every port still open through the close of the driver that
// opened it, whatever driver the table holds now.
void PortExitProc() {
  pc::rt::ExitProc = saved_exit_proc;
  for (int i = 1; i <= PortTableSize; ++i)
    if (PortTable[i] != nullptr) PortTable[i]->CloseProc(PortTable[i]);
}

}  // namespace

void PortStartup() {
  UseNoDriver();
  for (auto& e : PortTable) e = nullptr;
  saved_exit_proc = pc::rt::ExitProc;
  pc::rt::ExitProc = PortExitProc;
  UseFossilDriver();
  UartStartup();
}

void PortApiStartup() { PortCharHook = PortDefaultCharHook; }
