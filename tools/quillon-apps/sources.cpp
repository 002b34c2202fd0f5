// Where the applications are: a door directory keeps them one after the
// other in QUILLON.LOG; a quillon-board directory keeps one file per call
// in reports/, and calls.log says how each caller came in.
//
// IDs: a report of a board directory is known by its file's name without
// "QUILLON-" and ".NFO" (20261224-191522-node0); a report in QUILLON.LOG
// by its number there, counted from 1 in the order the calls finished.
// Both stay as they are while the board or the door adds reports.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <string>

#include "tools/quillon-apps/apps.h"

namespace apps {
namespace {

bool IsDir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ReadWhole(const std::string& p, std::string& out, std::string& error) {
  int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "not a regular file";
    close(fd);
    return false;
  }
  out.clear();
  out.reserve(std::size_t(st.st_size));
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, std::size_t(n));
  if (n < 0) error = std::strerror(errno);
  close(fd);
  return n == 0;
}

void Damaged(const std::string& file, std::size_t line, const std::string& why) {
  Complain(file + ":" + std::to_string(line) + ": not taken as an application: " + why);
}

// The name's case as DOS would match it: QUILLON.LOG, quillon.log ...
std::string FindNoCase(const std::string& dir, const std::string& name) {
  if (IsFile(dir + "/" + name)) return dir + "/" + name;
  DIR* d = opendir(dir.c_str());
  std::string found;
  if (!d) return found;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0 && IsFile(dir + "/" + e->d_name)) {
      found = dir + "/" + e->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

// "QUILLON-20261224-191522-node0.NFO": its ID, the call's start and node.
void FromReportName(const std::string& name, Application& app) {
  std::string stem = name;
  if (stem.size() > 4 && strcasecmp(stem.c_str() + stem.size() - 4, ".NFO") == 0) stem.resize(stem.size() - 4);
  if (stem.rfind("QUILLON-", 0) == 0) stem = stem.substr(8);
  app.id = stem;
  int y, mo, d, h, mi, s, node, used = 0;
  if (std::sscanf(stem.c_str(), "%4d%2d%2d-%2d%2d%2d-node%d%n", &y, &mo, &d, &h, &mi, &s, &node, &used) == 7 &&
      (stem[std::size_t(used)] == '\0' || stem[std::size_t(used)] == '-')) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
    app.date = buf;
    app.node = node;
  }
}

void LoadBoard(const Desk& desk, std::vector<Application>& apps) {
  std::string reports = desk.dir + "/reports";
  DIR* d = opendir(reports.c_str());
  if (!d) {
    if (errno != ENOENT) Complain(reports + ": " + std::strerror(errno));
    return;
  }
  std::vector<std::string> names;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  std::map<std::string, CallFacts> calls = ReadCallsLog(desk.dir + "/calls.log");

  std::string text, error;
  for (const std::string& name : names) {
    std::string shown = "reports/" + name;
    if (IsDir(reports + "/" + name)) continue;
    // A name that would move the sysop's cursor is not the board's.
    if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
      Damaged("reports/" + Utf8(name), 0, "not a name the board gives a report");
      continue;
    }
    if (!ReadWhole(reports + "/" + name, text, error)) {
      Complain(shown + ": " + error);
      continue;
    }
    Lines lines = SplitLines(text);
    Application app;
    std::size_t bad = 0;
    std::string why;
    if (!ParseReport(lines, 0, app, bad, why)) {
      Damaged(shown, bad + 1, why);
      continue;
    }
    if (lines.lines.size() > std::size_t(kReportLines)) {
      Damaged(shown, kReportLines + 1, "more follows the report's last line");
      continue;
    }
    FromReportName(name, app);
    app.source = shown;
    app.line = 1;
    if (auto c = calls.find(shown); c != calls.end()) app.way = c->second.way;
    apps.push_back(std::move(app));
  }
  std::stable_sort(apps.begin(), apps.end(),
                   [](const Application& a, const Application& b) { return a.date < b.date; });
}

void LoadDoorLog(const Desk& desk, std::vector<Application>& apps) {
  std::string text, error;
  if (desk.log_path.empty()) return;
  std::string shown = desk.log_path.substr(desk.log_path.find_last_of('/') + 1);
  if (!ReadWhole(desk.log_path, text, error)) {
    Complain(shown + ": " + error);
    return;
  }
  Lines lines = SplitLines(text);
  std::size_t at = 0;
  int number = 0;
  while (at < lines.lines.size()) {
    if (!StartsReport(lines, at)) {
      // Lines that begin no report: named once, up to the next report.
      std::size_t from = at;
      while (at < lines.lines.size() && !StartsReport(lines, at)) ++at;
      Damaged(shown, from + 1, "lines " + std::to_string(from + 1) + " to " + std::to_string(at) +
                                   " are not part of a report");
      continue;
    }
    ++number;
    Application app;
    std::size_t bad = 0;
    std::string why;
    if (!ParseReport(lines, at, app, bad, why)) {
      Damaged(shown, bad + 1, "report " + std::to_string(number) + ": " + why);
      // The next report begins where the two blank lines and the heading
      // come again.
      at = std::max(bad, at + 1);
      while (at < lines.lines.size() && !StartsReport(lines, at)) ++at;
      continue;
    }
    app.id = std::to_string(number);
    app.source = shown;
    app.line = int(at) + 1;
    apps.push_back(std::move(app));
    at += kReportLines;
  }
}

}  // namespace

bool OpenDesk(const std::string& dir_in, Desk& desk, std::string& error) {
  std::string dir = dir_in.empty() ? "." : dir_in;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (!IsDir(dir)) {
    error = dir + " is not a directory";
    return false;
  }
  desk.dir = dir;
  // The lock is taken by the host path from the root.
  char real[PATH_MAX];
  std::string abs = realpath(dir.c_str(), real) ? std::string(real) : dir;
  desk.board = IsDir(dir + "/reports") || IsFile(dir + "/calls.log");
  if (desk.board) {
    desk.log_path = abs + "/calls.log";
    desk.recordings_dir = dir + "/recordings";
  } else {
    desk.log_path = FindNoCase(abs, "QUILLON.LOG");
    if (desk.log_path.empty()) {
      error = dir + " holds neither a board's reports/ and calls.log nor a door's QUILLON.LOG";
      return false;
    }
  }
  desk.decisions_path = dir + "/decisions.txt";
  return true;
}

std::vector<Application> LoadApplications(const Desk& desk) {
  std::vector<Application> apps;
  if (desk.board) {
    LoadBoard(desk, apps);
  } else {
    LoadDoorLog(desk, apps);
  }
  return apps;
}

const Application* FindApplication(const std::vector<Application>& apps, const std::string& id) {
  for (const Application& a : apps)
    if (a.id == id) return &a;
  return nullptr;
}

}  // namespace apps
