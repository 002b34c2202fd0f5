// quillon-apps replay ID [--speed X] [--idle SECONDS]: plays in this
// terminal what the caller who left the application saw, from the
// recording quillon-board --record kept of his call.
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/quillon-apps/apps.h"
#include "tools/quillon-apps/cast_player.h"

namespace apps {
namespace {

// The whole text has to be a number: "2x" stops strtod before the end and fails. Zero is refused
// because PlayCast divides by the speed; the upper bound keeps out infinity, and a NaN fails both
// comparisons. out is written even on failure.
bool PositiveNumber(const std::string& s, double& out) {
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return !s.empty() && *end == '\0' && out > 0 && out < 1e6;
}

// The recording calls.log names for the call, else the node's last one
// begun no later than the report's call (recordings/<date>-<time>-node<n>.cast).
std::string RecordingOf(const Desk& desk, const Application& a) {
  // The log's entries are looked up by the report's source, such as reports/ and the file's name.
  auto calls = ReadCallsLog(desk.dir + "/calls.log");
  if (auto c = calls.find(a.source); c != calls.end()) {
    const std::string& r = c->second.recording;
    // A name that does not begin with recordings/ or that holds "/.." is passed over, and the
    // search by node and time goes on below. Whether the file exists shows only when PlayCast
    // opens it.
    if (r.rfind("recordings/", 0) == 0 && r.find("/..") == std::string::npos) return desk.dir + "/" + r;
  }
  // The substr calls below count on all 19 characters of the date.
  if (a.node < 0 || a.date.size() != 19) return "";
  // "2026-12-24 19:15:22" as "20261224-191522"
  std::string stamp = a.date.substr(0, 4) + a.date.substr(5, 2) + a.date.substr(8, 2) + "-" + a.date.substr(11, 2) +
                      a.date.substr(14, 2) + a.date.substr(17, 2);
  std::string suffix = "-node" + std::to_string(a.node) + ".cast";
  std::string best;
  if (DIR* d = opendir(desk.recordings_dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      // 15 is the length of "20261224-191522". The rest has to equal the suffix, so node 1 never
      // picks up a recording of node 11.
      if (name.size() != 15 + suffix.size() || name.compare(15, std::string::npos, suffix) != 0) continue;
      // Date and time have a fixed width, so text order is time order. For a call at
      // 20261224-191522, recordings of 180000, 191500 and 200000 that day give the one of 191500.
      if (name.substr(0, 15) <= stamp && name > best) best = name;
    }
    closedir(d);
  }
  return best.empty() ? "" : desk.recordings_dir + "/" + best;
}

}  // namespace

int CmdReplay(const Desk& desk, const std::vector<std::string>& args) {
  std::string id;
  PlayOptions o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // The next argument is taken as the value whatever it looks like, so "--speed -2" is refused
    // by PositiveNumber.
    if ((args[i] == "--speed" || args[i] == "--idle") && i + 1 < args.size()) {
      double v;
      if (!PositiveNumber(args[i + 1], v)) {
        Complain(args[i] + " takes a number above 0, not " + args[i + 1]);
        return 2;
      }
      (args[i] == "--speed" ? o.speed : o.idle_limit) = v;
      ++i;
    } else if (id.empty() && !args[i].empty() && args[i][0] != '-') {
      id = args[i];
    } else {
      Complain("replay takes one ID, --speed X and --idle SECONDS, not " + args[i]);
      return 2;
    }
  }
  if (id.empty()) {
    Complain("replay takes the ID of an application (see quillon-apps list)");
    return 2;
  }
  if (!desk.board) {
    Complain(desk.dir + " is a door directory; calls are recorded by quillon-board --record");
    return 1;
  }
  std::vector<Application> apps = LoadApplications(desk);
  // a points into apps, which has to stay unchanged while a is in use.
  const Application* a = FindApplication(apps, id);
  if (!a) {
    Complain("no application " + id + " in " + desk.dir);
    return 1;
  }
  std::string path = RecordingOf(desk, *a);
  if (path.empty()) {
    Complain("no recording of the call that left " + id + " (the board records with --record)");
    return 1;
  }
  std::string error;
  if (!PlayCast(path, o, error)) {
    Complain(error);
    return 1;
  }
  return 0;
}

}  // namespace apps
