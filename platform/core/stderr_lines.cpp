// Lines for the sysop on stderr, or on the screen view while it shows them.
#include "stderr_lines.h"

#include <cstdio>
#include <utility>

namespace pc {
namespace {

StderrLineShower g_shower = nullptr;
std::vector<std::string> g_early;
bool g_early_taken = false;
constexpr std::size_t kEarlyKept = 64;

}  // namespace

void SayOnStderr(std::string_view line) {
  while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (g_shower) {
    g_shower(line);
    return;
  }
  std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
  std::fflush(stderr);
  if (!g_early_taken && g_early.size() < kEarlyKept) g_early.emplace_back(line);
}

void ShowStderrLinesOn(StderrLineShower show) { g_shower = show; }

std::vector<std::string> TakeEarlyStderrLines() {
  g_early_taken = true;
  return std::exchange(g_early, {});
}

}  // namespace pc
