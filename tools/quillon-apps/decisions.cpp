// The sysop's decisions, in decisions.txt beside the reports: one line per
// application, its ID, mark, when it was set and the sysop's note, a tab
// between them. A mark rewrites the whole file (a temporary file renamed
// into place) while it holds the log the same way the door does when it
// adds a report (an exclusive DOS open, which every node and every
// quillon-apps respects), so two marks at once never lose one another.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>

#include "platform/platform.h"
#include "tools/quillon-apps/apps.h"

namespace apps {
namespace {

constexpr const char* kHeader = "# quillon-apps decisions: ID, mark, date, note (a tab between them)\n";
// How long a mark waits for the door or another mark to let the log go.
constexpr int kLockMillis = 10000;

Decisions Parse(const std::string& text) {
  Decisions out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line[0] == '#') continue;
    std::size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1), t3 = line.find('\t', t2 + 1);
    if (t1 == std::string::npos || t2 == std::string::npos || t3 == std::string::npos) continue;
    out[line.substr(0, t1)] = {line.substr(t1 + 1, t2 - t1 - 1), line.substr(t2 + 1, t3 - t2 - 1),
                               line.substr(t3 + 1)};
  }
  return out;
}

std::string Format(const Decisions& all) {
  std::string text = kHeader;
  for (const auto& [id, d] : all) text += id + "\t" + d.mark + "\t" + d.when + "\t" + d.note + "\n";
  return text;
}

// The log, held as the door holds it while it adds a report.
class LogLock {
 public:
  LogLock(const std::string& log_path, bool create, std::string& error) {
    // The host path is the DOS name: drive C: is the host's root.
    for (char d = 'C'; d <= 'Z'; ++d) unsetenv((std::string("QUILLON_DRIVE_") + d).c_str());
    pc::Boot(pc::BootOptions{});
    std::minstd_rand jitter{unsigned(getpid())};
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
      pc::u16 taken = 0;
      pc::u16 e = pc::dos::ExtendedOpen(log_path, pc::dos::kAccessRead | pc::dos::kDenyAll, create ? 0x11 : 0x01, 0,
                                        handle_, taken);
      if (e == pc::dos::kOk) {
        held_ = true;
        return;
      }
      timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      long waited = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
      if (e != pc::dos::kSharingViolation && e != pc::dos::kAccessDenied) {
        error = "cannot open " + log_path + " (DOS error " + std::to_string(e) + ")";
        return;
      }
      if (waited >= kLockMillis) {
        error = log_path + " stayed in use for " + std::to_string(kLockMillis / 1000) + " s; nothing was marked";
        return;
      }
      timespec pause{0, long(2 + jitter() % 8) * 1000000L};
      nanosleep(&pause, nullptr);
    }
  }
  ~LogLock() {
    if (held_) pc::dos::Close(handle_);
    pc::ShutdownMachine();
  }
  LogLock(const LogLock&) = delete;
  LogLock& operator=(const LogLock&) = delete;
  bool held() const { return held_; }

 private:
  pc::u16 handle_ = 0;
  bool held_ = false;
};

}  // namespace

Decisions LoadDecisions(const Desk& desk) { return Parse(ReadAll(desk.decisions_path)); }

bool SaveDecision(const Desk& desk, const std::string& id, const Decision& d, std::string& error) {
  if (access(desk.log_path.c_str(), R_OK) != 0 && !(desk.board && errno == ENOENT)) {
    error = "cannot read " + desk.log_path + ": " + std::strerror(errno);
    return false;
  }
  // A board directory may not have its calls.log yet; a door's log is there.
  LogLock lock(desk.log_path, desk.board, error);
  if (!lock.held()) return false;
  Decisions all = Parse(ReadAll(desk.decisions_path));
  all[id] = d;
  return ReplaceFile(desk.decisions_path, Format(all), 0600, error);
}

}  // namespace apps
