// Each node at a glance. The board rewrites BOARDDIR/status once a second
// (a new file renamed into place, mode 0640): a line for the board, then
// one per node, free or busy, the caller's handle, his way in, since when
// and the field he is at (from the line the door keeps in its node's
// QUILLON.FLD). `quillon-board --status BOARDDIR` reads only that file,
// so anyone who may read the board directory can look.
#pragma once
#include <string>
#include <vector>

#include "tools/quillon-board/board.h"

namespace board {

// What the door in a node directory is asked to keep its field in.
constexpr const char* kFieldFileName = "QUILLON.FLD";

class StatusFile {
 public:
  explicit StatusFile(const Options& o) : o_(o) {}
  // Rewrites the file when a second has passed since the last time.
  void Tick(Millis now, const std::vector<Node>& nodes);
  // When Tick wants to run next.
  Millis Next() const { return last_ + 1000; }
  // The board has ended: the file says so.
  void Stopped();

 private:
  void Write(const std::string& text);
  const Options& o_;
  Millis last_ = -1000;
  std::vector<std::string> fields_;  // each node's last field seen
};

// quillon-board --status BOARDDIR: the nodes, as a table on stdout; the
// exit code.
int ShowStatus(const std::string& dir);

}  // namespace board
