// quillon-apps: the sysop's desk, every application at hand.
//
//   quillon-apps [-d DIR] list [--since DATE] [--grep TEXT]
//   quillon-apps [-d DIR] show ID
//   quillon-apps [-d DIR] export --csv|--json [FILE]
//   quillon-apps [-d DIR] mark ID accepted|rejected|pending [NOTE]
//   quillon-apps [-d DIR] replay ID [--speed X] [--idle SECONDS]
//
// DIR (default: the current directory) is a quillon-board directory (its
// reports/ and calls.log) or a door directory (its QUILLON.LOG).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/quillon-apps/apps.h"

namespace {

const char kUsage[] =
    "usage: quillon-apps [-d DIR] COMMAND ...\n"
    "  list [--since DATE] [--grep TEXT]   one line per application, oldest first\n"
    "  show ID                             one application's answers\n"
    "  export --csv|--json [FILE]          all of them, as UTF-8 (to FILE or standard output)\n"
    "  mark ID accepted|rejected|pending [NOTE]\n"
    "                                      the sysop's decision, kept in DIR/decisions.txt\n"
    "  replay ID [--speed X] [--idle S]    plays the recording of the call in this terminal\n"
    "DIR is a quillon-board directory (reports/, calls.log) or a door directory\n"
    "(QUILLON.LOG); the current directory by default. DATE is YYYY-MM-DD[ HH:MM[:SS]].\n";

struct Command {
  const char* name;
  int (*run)(const apps::Desk&, const std::vector<std::string>&);
};

const Command kCommands[] = {
    {"list", apps::CmdList}, {"show", apps::CmdShow},     {"export", apps::CmdExport},
    {"mark", apps::CmdMark}, {"replay", apps::CmdReplay},
};

}  // namespace

int main(int argc, char** argv) {
  std::string dir = ".";
  int i = 1;
  if (i < argc && (std::string(argv[i]) == "-h" || std::string(argv[i]) == "--help")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (i + 1 < argc && (std::string(argv[i]) == "-d" || std::string(argv[i]) == "--dir")) {
    dir = argv[i + 1];
    i += 2;
  }
  if (i >= argc) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string name = argv[i++];
  std::vector<std::string> args(argv + i, argv + argc);
  for (const Command& c : kCommands) {
    if (name != c.name) continue;
    apps::Desk desk;
    std::string error;
    if (!apps::OpenDesk(dir, desk, error)) {
      apps::Complain(error);
      return 1;
    }
    return c.run(desk, args);
  }
  apps::Complain("no command " + name);
  std::fputs(kUsage, stderr);
  return 2;
}
