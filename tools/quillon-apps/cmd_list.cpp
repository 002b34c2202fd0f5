// quillon-apps list [--since DATE] [--grep TEXT]: one line per application,
// oldest first: ID, date and time, node, way in, the sysop's mark, handle,
// real name and what he applies for.
#include <cstdio>
#include <string>

#include "tools/quillon-apps/apps.h"

namespace apps {
namespace {

// Places in Application::answers, which follow the order of kFields in report_parser.cpp; they
// have to change with that table.
constexpr int kHandle = 0, kRealName = 1, kApplyingFor = 5;

// "2026-12-24", "2026-12-24 19:15" or "2026-12-24T19:15:22" as
// "YYYY-MM-DD HH:MM:SS"; empty when it is none of them.
std::string SinceStamp(const std::string& s) {
  int y, mo, d, h = 0, mi = 0, sec = 0, used = 0;
  char sep = ' ';
  // %n stores how many characters were read and is not part of sscanf's count, so three means all
  // three numbers. "2026-12-24" leaves used at 10, where the string ends, and the time stays
  // 00:00:00.
  int got = std::sscanf(s.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used);
  if (got != 3) return "";
  if (s[std::size_t(used)] != '\0') {
    int used2 = 0;
    got = std::sscanf(s.c_str() + used, "%c%2d:%2d%n", &sep, &h, &mi, &used2);
    if (got != 3 || (sep != ' ' && sep != 'T')) return "";
    used += used2;
    if (s[std::size_t(used)] == ':') {
      int used3 = 0;
      if (std::sscanf(s.c_str() + used, ":%2d%n", &sec, &used3) != 1) return "";
      used += used3;
    }
    // Anything left over after the time makes the whole value invalid.
    if (s[std::size_t(used)] != '\0') return "";
  }
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 59) return "";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, sec);
  return buf;
}

// Looks for folded, which the caller has already put through Folded, in the answers, the note and
// the ID. The mark has to be equal as a whole: "accepted" finds accepted applications by their
// mark, "accept" does not. d is null for an application without a decision.
bool Matches(const Application& a, const Decision* d, const std::string& folded) {
  for (const std::string& answer : a.answers)
    if (Folded(Utf8(answer)).find(folded) != std::string::npos) return true;
  if (d && (Folded(d->note).find(folded) != std::string::npos || d->mark == folded)) return true;
  return a.id.find(folded) != std::string::npos;
}

}  // namespace

int CmdList(const Desk& desk, const std::vector<std::string>& args) {
  std::string since, grep;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // An option without a value after it fails this test and ends in the complaint below.
    if ((args[i] == "--since" || args[i] == "--grep") && i + 1 < args.size()) {
      if (args[i] == "--since") {
        since = SinceStamp(args[++i]);
        if (since.empty()) {
          Complain("--since takes YYYY-MM-DD or YYYY-MM-DD HH:MM[:SS], not " + args[i]);
          return 2;
        }
      } else {
        grep = Folded(args[++i]);
      }
    } else {
      Complain("list takes --since DATE and --grep TEXT, not " + args[i]);
      return 2;
    }
  }
  std::vector<Application> apps = LoadApplications(desk);
  Decisions decisions = LoadDecisions(desk);

  int undated = 0;
  std::vector<std::vector<std::string>> rows;
  for (const Application& a : apps) {
    auto d = decisions.find(a.id);
    const Decision* dec = d == decisions.end() ? nullptr : &d->second;
    // Both dates have the fixed form YYYY-MM-DD HH:MM:SS, so comparing them as text compares them
    // in time. A plain date means its midnight, and an application of exactly that moment is kept.
    // An undated one can't be compared, so it is counted and left out.
    if (!since.empty() && (a.date.empty() || a.date < since)) {
      undated += a.date.empty();
      continue;
    }
    if (!grep.empty() && !Matches(a, dec, grep)) continue;
    // Unknown facts become "-", so an unknown date, node, way in or mark still shows something in
    // its column.
    rows.push_back({a.id, a.date.empty() ? "-" : a.date, a.node < 0 ? "-" : "node " + std::to_string(a.node),
                    a.way.empty() ? "-" : a.way, dec ? dec->mark : "-", Utf8(a.answers[kHandle]),
                    Utf8(a.answers[kRealName]), Utf8(a.answers[kApplyingFor])});
  }
  if (undated)
    Complain(std::to_string(undated) + " application(s) in " + desk.log_path +
             " have no date (the door's log keeps none) and are left out by --since");

  std::string out = board_text::Columns(rows);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace apps
