// quillon-board: accepts callers by telnet, SSH, RLogin and the browser,
// asks each his handle (unless his way in named him) and runs the door for
// him on a free node.
//
//   quillon-board [--listen [SCHEME://][HOST:]PORT]... [--nodes N] [--spy]
//                 [--door PROGRAM] [--door-dir DIR] [--name NAME] [--minutes M]
//                 [--handle-timeout SECONDS] [--per-address N]
//                 [--ask-handle-for NAMES] [--rlogin-user server|client]
//                 [--rlogin-allow ADDRS] [--page FILE]
//                 [--record [--record-max MB] [--record-keep DAYS]] BOARDDIR
//   quillon-board --status BOARDDIR
#include <cstdio>
#include <string>

#include "tools/quillon-board/board.h"
#include "tools/quillon-board/status_file.h"

int main(int argc, char** argv) {
  // The sysop's look at a running board: its status file, nothing else.
  if (argc == 3 && std::string(argv[1]) == "--status") return board::ShowStatus(argv[2]);
  board::Options o;
  std::string error;
  if (!board::ParseOptions(argc, argv, o, error)) {
    if (!error.empty()) std::fprintf(stderr, "quillon-board: %s\n", error.c_str());
    std::fputs(board::Usage(), stderr);
    return 2;
  }
  if (!board::PrepareBoardDirs(o, error)) {
    std::fprintf(stderr, "quillon-board: %s\n", error.c_str());
    return 1;
  }
  return board::RunBoard(o);
}
