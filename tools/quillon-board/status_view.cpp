// quillon-board --status BOARDDIR: the status file the running board
// rewrites, shown as a table. Nothing else of the board is touched.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "tools/board_text/board_text.h"
#include "tools/quillon-board/status_file.h"

namespace board {
namespace {

// A board that has not rewritten its file for this long is not running.
constexpr long kStaleSeconds = 5;

// Takes the word after the first one equal to key. The loop stops one word short of the end, so a
// key with nothing behind it gives "" like a missing one.
std::string ValueOf(const std::vector<std::string>& w, const char* key) {
  for (std::size_t i = 0; i + 1 < w.size(); ++i)
    if (w[i] == key) return w[i + 1];
  return "";
}

// Hours are not wrapped into days: 90061 s gives 25:01:01. A negative span, as when the clock was
// set back after since was written, shows as 00:00:00.
std::string Duration(long long s) {
  if (s < 0) s = 0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return buf;
}

// The three words are those StatusFile::Tick writes in place of a number; a new one there needs
// its case here, or it comes out as "field ... of 17".
std::string FieldText(const std::string& f) {
  if (f == "handle") return "giving his handle";
  if (f == "title") return "title screen";
  if (f == "done") return "form done";
  return "field " + f + " of 17";
}

}  // namespace

// Returns 0 only when the table was printed; an unreadable, foreign, stopped or stale file gives
// 1.
int ShowStatus(const std::string& dir) {
  std::string path = dir + "/status";
  // Tick renames a new file into place, so this descriptor keeps reading one whole status even if
  // the board rewrites it meanwhile.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    std::fprintf(stderr, "quillon-board: no status in %s (%s): the board is not running there\n", dir.c_str(),
                 std::strerror(errno));
    return 1;
  }
  std::string text;
  char buf[8192];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, std::size_t(n));
  close(fd);
  std::vector<std::vector<std::string>> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(board_text::Words(std::string_view(text).substr(at, end - at)));
    at = end + 1;
  }
  if (lines.empty() || lines[0].empty() || lines[0][0] != "quillon-board") {
    std::fprintf(stderr, "quillon-board: %s:1: not a status file of quillon-board\n", path.c_str());
    return 1;
  }
  // Without a "written" value this is 0, which the age test below then takes for a stale file.
  long long written = std::atoll(ValueOf(lines[0], "written").c_str());
  long long now = (long long)std::time(nullptr);
  std::string written_at = board_text::LocalTime(std::time_t(written));
  // Tested before the age, so a board that ended long ago is reported as stopped, not as silent.
  if (std::find(lines[0].begin(), lines[0].end(), "stopped") != lines[0].end()) {
    std::printf("quillon-board on %s stopped at %s\n", dir.c_str(), written_at.c_str());
    return 1;
  }
  if (now - written > kStaleSeconds) {
    std::printf("quillon-board on %s has not written its status since %s (%lld s): it is not running\n", dir.c_str(),
                written_at.c_str(), now - written);
    return 1;
  }
  std::printf("quillon-board on %s, %s nodes, at %s\n", dir.c_str(), ValueOf(lines[0], "nodes").c_str(),
              written_at.c_str());
  std::vector<std::vector<std::string>> rows = {{"NODE", "STATE", "HANDLE", "WAY IN", "FOR", "AT"}};
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto& w = lines[i];
    if (w.size() < 3 || w[0] != "node") continue;
    if (w[2] == "free") {
      rows.push_back({w[1], "free", "", "", "", ""});
      continue;
    }
    // Counted from the door's start once it runs, before that from when the caller connected.
    long long since = std::atoll(ValueOf(w, "since").c_str());
    std::string handle = board_text::Utf8(ValueOf(w, "handle"));
    rows.push_back({w[1], "busy", handle.empty() ? "-" : handle, ValueOf(w, "via"), Duration(now - since),
                    FieldText(ValueOf(w, "field"))});
  }
  std::string table = board_text::Columns(rows);
  std::fwrite(table.data(), 1, table.size(), stdout);
  return 0;
}

}  // namespace board
