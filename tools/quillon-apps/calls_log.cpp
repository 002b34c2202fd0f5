// calls.log, one line per call as the board writes it:
//   2026-12-24 19:15:22 node 0 handle "kelda" level 0 ... report reports/NAME.NFO
// After the date and time come words and their values; a value in double
// quotes may hold blanks (\" and \\ inside). Only the calls that left a
// report matter here.
#include <string>
#include <vector>

#include "tools/board_text/board_text.h"
#include "tools/quillon-apps/apps.h"

namespace apps {
namespace {

// The names a board may give the way a caller came in.
bool IsWayWord(const std::string& w) { return w == "via" || w == "way" || w == "way-in" || w == "protocol"; }

// The board's other words that take a value.
bool IsValued(const std::string& w) {
  for (const char* k : {"node", "handle", "level", "minutes-left", "duration", "from", "address"})
    if (w == k) return true;
  return false;
}

}  // namespace

std::map<std::string, CallFacts> ReadCallsLog(const std::string& path) {
  std::map<std::string, CallFacts> calls;
  std::string text = ReadAll(path);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::vector<std::string> w = board_text::Words(std::string_view(text).substr(at, end - at));
    at = end + 1;
    CallFacts facts;
    std::string report;
    // A known word takes the next as its value, so a handle such as
    // "report" is never read as a word of the line.
    for (std::size_t i = 2; i + 1 < w.size(); ++i) {
      if (w[i] == "report") report = w[i + 1];
      else if (w[i] == "recording") facts.recording = w[i + 1];
      else if (IsWayWord(w[i])) facts.way = w[i + 1];
      else if (!IsValued(w[i])) continue;
      ++i;
    }
    if (!report.empty() && report != "-") calls[report] = facts;
  }
  return calls;
}

}  // namespace apps
