// The board's status file, written:
//   quillon-board written 1767481200 pid 4242 nodes 4
//   node 0 busy handle "KELDA" via telnet since 1767481100 field 7
//   node 1 free
// A handle is quoted as in calls.log (\" and \\ inside). "field" is the
// form's field 1 to 17, "title" before the form, "done" after it and
// "handle" while the board still asks for it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "tools/quillon-board/status_file.h"

namespace board {
namespace {

// The door's line in its node directory: "field N" or "done"; empty when
// there is none yet (or the door is between writes).
std::string DoorField(const std::string& node_dir) {
  int fd = open((node_dir + "/" + kFieldFileName).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return "";
  char buf[32];
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return "";
  std::string line(buf, std::size_t(n));
  line = line.substr(0, line.find_first_of("\r\n"));
  int f = 0;
  if (std::sscanf(line.c_str(), "field %d", &f) == 1 && f >= 1 && f <= 17) return std::to_string(f);
  return line == "done" ? "done" : "";
}

// How the caller came in.
std::string WayOf(const Caller* c) { return c ? SchemeName(c->scheme) : "telnet"; }

}  // namespace

void StatusFile::Tick(Millis now, const std::vector<Node>& nodes) {
  if (now < Next()) return;
  last_ = now;
  fields_.resize(nodes.size());
  std::string text = "quillon-board written " + std::to_string((long long)std::time(nullptr)) + " pid " +
                     std::to_string(getpid()) + " nodes " + std::to_string(nodes.size()) + "\n";
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const Node& n = nodes[i];
    text += "node " + std::to_string(n.number);
    if (!n.caller && n.pid < 0) {
      fields_[i].clear();
      text += " free\n";
      continue;
    }
    std::string field = "handle";
    if (n.pid > 0) {
      std::string now_at = DoorField(NodeDir(o_, n.number));
      // A door between its writes keeps the field it had.
      if (!now_at.empty()) fields_[i] = now_at;
      field = fields_[i].empty() ? "title" : fields_[i];
    }
    const Caller* c = n.caller;
    text += " busy handle " + board_text::Quoted(c ? c->handle : "") + " via " + WayOf(c) +
            " since " + std::to_string((long long)(n.pid > 0 ? n.start : c ? c->connected : 0)) + " field " + field + "\n";
  }
  Write(text);
}

void StatusFile::Stopped() {
  Write("quillon-board written " + std::to_string((long long)std::time(nullptr)) + " stopped\n");
}

void StatusFile::Write(const std::string& text) {
  std::string path = o_.dir + "/status";
  std::string tmp = path + ".new";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0640);
  bool ok = fd >= 0 && fchmod(fd, 0640) == 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (ok && rename(tmp.c_str(), path.c_str()) == 0) return;
  static bool told = false;
  if (!told) std::fprintf(stderr, "quillon-board: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
  told = true;
  unlink(tmp.c_str());
}

}  // namespace board
