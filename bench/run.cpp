// The benchmark report: runs every benchmark beside this program, each
// with its anchor measured in the same run, and prints one table (figure,
// quillon, anchor, ratio, goal) with the machine's cores and load. Each
// benchmark's own lines go to stderr as they come.
//
// usage: run [--quick]   (--quick: smaller sizes and shorter idle times)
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

}  // namespace

int main(int argc, char** argv) {
  bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const std::string dir = Here();
  const std::vector<std::string> commands = {
      "show_file_throughput " + std::string(quick ? "2" : "5"),
      "alt_t_tmux.sh '" QUILLON_DOOR_BINARY "' " + std::string(quick ? "2" : "5"),
      "remote_throughput " + std::string(quick ? "1" : "5"),
      "key_roundtrip " + std::string(quick ? "500" : "2000"),
      // A wake's cost on a shared machine wanders by a tenth from one ten
      // seconds to the next: thirty give the idle figures a steady mean.
      "idle_door " + std::string(quick ? "3" : "30"),
      "ansi_throughput " + std::string(quick ? "10 2" : "50 3"),
      "apps_desk.py '" QUILLON_DOOR_BINARY "' 1000 " + std::string(quick ? "1" : "3"),
  };
  std::string load_before = Load();
  std::vector<std::vector<std::string>> rows;
  for (const std::string& c : commands) {
    std::string cmd = (c.find(".py") != std::string::npos ? "python3 " : "") + dir + "/" + c;
    std::fprintf(stderr, "== %s\n", c.c_str());
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) continue;
    char line[4096];
    while (std::fgets(line, sizeof line, p)) {
      std::string l = line;
      if (!l.empty() && l.back() == '\n') l.pop_back();
      if (l.rfind("@row\t", 0) == 0) {
        rows.push_back(Split(l.substr(5)));
      } else {
        std::fprintf(stderr, "   %s\n", l.c_str());
      }
    }
    int status = pclose(p);
    if (status != 0) std::fprintf(stderr, "   (%s ended with status %d)\n", c.c_str(), status);
  }
  std::printf("machine: %ld cores; load average before %s, after %s\n", sysconf(_SC_NPROCESSORS_ONLN),
              load_before.c_str(), Load().c_str());
  std::printf("| Figure | quillon | Anchor (same run) | Ratio | Goal | |\n|---|---|---|---|---|---|\n");
  int missed = 0;
  for (const auto& r : rows) {
    if (r.size() < 6) continue;
    std::printf("| %s | %s | %s | %s | %s | %s |\n", r[0].c_str(), r[1].c_str(), r[2].c_str(), r[3].c_str(),
                r[4].c_str(), r[5].c_str());
    if (r[5] != "met") ++missed;
  }
  std::printf("%zu figures, %d not at their goal\n", rows.size(), missed);
  return 0;
}
