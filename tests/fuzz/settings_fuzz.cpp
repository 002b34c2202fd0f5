// libFuzzer target: what the sysop and the board give the door before it
// starts, the first byte choosing which: a QUILLON_COMn line setting, a
// QUILLON_CLOCK setting, or the command line (arguments split at NUL).
// A line setting that parses means one line: written back in its plain
// form it parses to the same setting, its numbers in their ranges; one that
// does not says why. A clock setting that parses names that very date and
// time at a rate the clock can scale by. The switches either run, or end the
// door with its help (level 0, for a -?) or its error (level 2, for an
// argument that is no switch or a node number that is no digit), and never
// leave a node number above 9.
#include <cmath>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "door/command_line.h"
#include "door/switches.h"
#include "platform/core/clock.h"
#include "platform/devices/serial_setup.h"

namespace {

const char* ModelName(pc::UartModel m) {
  switch (m) {
    case pc::UartModel::k8250B: return "8250b";
    case pc::UartModel::k16450: return "16450";
    case pc::UartModel::k16550: return "16550";
    case pc::UartModel::k16550A: return "16550a";
  }
  return "?";
}

// A setting in the plain form the sysop's manual gives.
std::string Written(const pc::ComSetting& s) {
  using K = pc::LineSpec::Kind;
  const pc::LineSpec& l = s.line;
  std::string t;
  switch (l.kind) {
    case K::kTcpListen: t = "tcp-listen:[" + l.host + "]:" + std::to_string(l.port); break;
    case K::kTcp: t = "tcp:[" + l.host + "]:" + std::to_string(l.port); break;
    case K::kFd: t = "fd:" + std::to_string(l.fd); break;
    case K::kPty: t = "pty"; break;
    case K::kTty: t = "tty:" + l.path; break;
    case K::kStdio: t = "stdio"; break;
  }
  if (l.raw) t += ",raw";
  t += std::string(",uart=") + ModelName(s.model);
  if (s.irq >= 0) t += ",irq=" + std::to_string(s.irq);
  if (s.base != 0) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%X", s.base);
    t += std::string(",base=") + hex;
  }
  return t;
}

bool Same(const pc::ComSetting& a, const pc::ComSetting& b) {
  return a.line.kind == b.line.kind && a.line.host == b.line.host && a.line.port == b.line.port &&
         a.line.fd == b.line.fd && a.line.path == b.line.path && a.line.raw == b.line.raw &&
         a.model == b.model && a.irq == b.irq && a.base == b.base;
}

void LineSetting(std::string_view text) {
  pc::ComSetting s;
  std::string error;
  if (!pc::ParseComSetting(text, s, error)) {
    FUZZ_CHECK(!error.empty());
    return;
  }
  FUZZ_CHECK(s.line.port >= 0 && s.line.port <= 65535);
  FUZZ_CHECK(s.irq >= -1 && s.irq <= 15);
  FUZZ_CHECK(s.line.kind != pc::LineSpec::Kind::kFd || s.line.fd >= 0);
  FUZZ_CHECK(s.line.kind != pc::LineSpec::Kind::kTty || !s.line.path.empty());
  pc::ComSetting again;
  FUZZ_CHECK(pc::ParseComSetting(Written(s), again, error));
  FUZZ_CHECK(Same(s, again));
}

void ClockSetting(std::string_view text) {
  pc::LocalMicros start = 0;
  double rate = 0;
  const std::string s(text);
  if (!pc::ParseClockSetting(s, start, rate)) return;
  FUZZ_CHECK(rate >= pc::kMinClockRate && rate <= pc::kMaxClockRate);
  int y, mo, d, h, mi, se;
  FUZZ_CHECK(std::sscanf(s.c_str(), "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &se) == 6);
  const pc::LocalTime t = pc::ToLocalTime(start);
  FUZZ_CHECK(t.year == y && t.month == mo && t.day == d);
  FUZZ_CHECK(t.hour == h && t.minute == mi && t.second == se);
}

bool IsSwitch(const std::string& a) { return a.size() >= 2 && (a[0] == '-' || a[0] == '/'); }
char Letter(const std::string& a) { return char(std::toupper(static_cast<unsigned char>(a[1]))); }

void CommandLine(std::string_view text) {
  std::vector<std::string> args = {"QUILLON.EXE"};
  std::size_t from = 0;
  while (from <= text.size() && args.size() < 12) {
    std::size_t nul = text.find('\0', from);
    if (nul == std::string_view::npos) nul = text.size();
    args.emplace_back(text.substr(from, std::min<std::size_t>(nul - from, 255)));
    from = nul + 1;
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  DoorStateReset();
  SetCommandLine(int(args.size()), argv.data());
  int level = -1;
  try {
    ReadSwitches(1);
    ReadSwitches(2);
  } catch (const fuzz::Halted& h) {
    level = h.level;
  }
  // Pass 1 meets the arguments in order: the first that is no switch, a
  // bad node number, a -? or a --help ends it.
  int want = -1;
  for (std::size_t i = 1; i < args.size() && want < 0; ++i) {
    const std::string& a = args[i];
    if (a == "--help") want = 0;
    else if (!IsSwitch(a)) want = 2;
    else if (Letter(a) == 'N' && a.size() > 3) want = 2;
    else if (Letter(a) == '?') want = 0;
  }
  FUZZ_CHECK(level == want);
  FUZZ_CHECK(DoorState.NodeNumber <= 9);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::BootFresh();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const int which = in.Range(0, 2);
  const std::string_view text = in.Take(1024);
  switch (which) {
    case 0: LineSetting(text); break;
    case 1: ClockSetting(text); break;
    default: CommandLine(text); break;
  }
  return 0;
}
