// The benchmark report: runs every benchmark beside this program, each
// with its anchor measured in the same run, and prints one table (figure,
// quillon, anchor, ratio, goal) with the machine's cores and load. Each
// benchmark's own lines go to stderr as they come. A figure a benchmark
// owes and did not give (a yardstick missing, a tool not installed, a
// crash) is a row that says why, and counts as not at its goal.
//
// usage: run [--quick]   (--quick: smaller sizes and shorter idle times)
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Here() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string p(buf, std::size_t(n));
  return p.substr(0, p.rfind('/'));
}

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1) out.push_back(line.substr(at, tab - at));
  out.push_back(line.substr(at));
  return out;
}

std::string Load() {
  std::FILE* f = std::fopen("/proc/loadavg", "r");
  char buf[128] = "?";
  if (f) {
    if (!std::fgets(buf, sizeof buf, f)) std::strcpy(buf, "?");
    std::fclose(f);
  }
  std::string s = buf;
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

using Row = std::vector<std::string>;
constexpr std::size_t kColumns = 6;  // figure, quillon, anchor, ratio, goal, verdict

// A benchmark and the number of figures (rows) it gives.
struct Bench {
  std::string command;
  std::size_t figures;
};

// What a benchmark's run left for the rows it did not give: its last line
// of output, and how it ended when that was not well.
std::string WhyMissing(const std::string& last_line, int status) {
  std::string why = last_line.empty() ? "no output" : last_line;
  if (status == -1) return "could not be started";
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) why += "; exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) why += "; killed by signal " + std::to_string(WTERMSIG(status));
  return why;
}

// A row short of its columns is shown with "-" where they are missing and
// cannot be at its goal.
Row Whole(Row r) {
  if (r.size() >= kColumns) return r;
  r.resize(kColumns, "-");
  r[kColumns - 1] = "NOT MET (row incomplete)";
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const std::string dir = Here();
  const std::vector<Bench> benches = {
      {"show_file_throughput " + std::string(quick ? "2" : "5"), 1},
      {"alt_t_tmux.sh '" QUILLON_DOOR_BINARY "' " + std::string(quick ? "2" : "5"), 1},
      {"remote_throughput " + std::string(quick ? "1" : "5"), 1},
      {"key_roundtrip " + std::string(quick ? "500" : "2000"), 3},
      // A wake's cost on a shared machine wanders by a tenth from one ten
      // seconds to the next: thirty give the idle figures a steady mean.
      {"idle_door " + std::string(quick ? "3" : "30"), 2},
      {"ansi_throughput " + std::string(quick ? "10 2" : "50 3"), 5},
      {"apps_desk.py '" QUILLON_DOOR_BINARY "' 1000 " + std::string(quick ? "1" : "3"), 4},
      // quillon-board with 10, 100 and 1,000 callers at once (--quick: 10 and 100).
      {"board_scale " + std::string(quick ? "--quick 10 100" : "10 100 1000"), 5},
  };
  std::string load_before = Load();
  std::vector<Row> rows;
  for (const Bench& b : benches) {
    std::string cmd = (b.command.find(".py") != std::string::npos ? "python3 " : "") + dir + "/" + b.command;
    std::fprintf(stderr, "== %s\n", b.command.c_str());
    std::size_t given = 0;
    std::string last_line;
    int status = -1;
    if (std::FILE* p = popen(cmd.c_str(), "r")) {
      char line[4096];
      while (std::fgets(line, sizeof line, p)) {
        std::string l = line;
        if (!l.empty() && l.back() == '\n') l.pop_back();
        if (l.rfind("@row\t", 0) == 0) {
          rows.push_back(Whole(Split(l.substr(5))));
          ++given;
        } else {
          std::fprintf(stderr, "   %s\n", l.c_str());
          if (!l.empty()) last_line = l;
        }
      }
      status = pclose(p);
      if (status != 0) std::fprintf(stderr, "   (%s ended with status %d)\n", b.command.c_str(), status);
    }
    const std::string name = b.command.substr(0, b.command.find(' '));
    for (std::size_t i = given; i < b.figures; ++i) {
      rows.push_back({name + (b.figures > 1 ? " (figure " + std::to_string(i + 1) + " of " + std::to_string(b.figures) + ")" : ""),
                      "not measured", "-", "-", "-", "NOT MET (" + WhyMissing(last_line, status) + ")"});
    }
  }
  std::printf("machine: %ld cores; load average before %s, after %s\n", sysconf(_SC_NPROCESSORS_ONLN),
              load_before.c_str(), Load().c_str());
  std::printf("| Figure | quillon | Anchor (same run) | Ratio | Goal | |\n|---|---|---|---|---|---|\n");
  int missed = 0;
  for (const Row& r : rows) {
    std::printf("| %s | %s | %s | %s | %s | %s |\n", r[0].c_str(), r[1].c_str(), r[2].c_str(), r[3].c_str(),
                r[4].c_str(), r[5].c_str());
    if (r[5] != "met") ++missed;
  }
  std::printf("%zu figures, %d not at their goal\n", rows.size(), missed);
  return 0;
}
