// quillon-apps mark ID accepted|rejected|pending [NOTE]: the sysop's
// decision on one application, kept in decisions.txt (a later mark of the
// same application takes its place).
#include <cstdio>
#include <ctime>
#include <string>

#include "tools/quillon-apps/apps.h"

namespace apps {

int CmdMark(const Desk& desk, const std::vector<std::string>& args) {
  if (args.size() < 2 || (args[1] != "accepted" && args[1] != "rejected" && args[1] != "pending")) {
    Complain("mark takes an ID, then accepted, rejected or pending, then a note if you like");
    return 2;
  }
  std::vector<Application> apps = LoadApplications(desk);
  if (!FindApplication(apps, args[0])) {
    Complain("no application " + args[0] + " in " + desk.dir + "; nothing was marked");
    return 1;
  }
  Decision d{args[1], board_text::LocalTime(std::time(nullptr)), ""};
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (i > 2) d.note += ' ';
    d.note += args[i];
  }
  d.note = CleanNote(d.note);
  std::string error;
  if (!SaveDecision(desk, args[0], d, error)) {
    Complain(error);
    return 1;
  }
  std::printf("%s %s\n", args[0].c_str(), d.mark.c_str());
  return 0;
}

}  // namespace apps
