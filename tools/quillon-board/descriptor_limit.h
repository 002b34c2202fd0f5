// The board's share of the host's descriptors: enough for every node's
// caller, and one kept in reserve, so that when the host has none left a
// caller can still be accepted, told the board is busy, and let go.
#pragma once
#include <string>

#include "tools/quillon-board/board.h"

namespace board {

// The descriptors the board needs open at once for `o`: its own (the
// signals, the listeners, the reserve, a file it writes) and each node's
// caller with what his way in holds.
long DescriptorsWanted(const Options& o);

// Raises the soft descriptor limit to `wanted` (never lowers it). Empty
// when the limit now covers it; else what the sysop should know.
std::string RaiseDescriptorLimit(long wanted);

// Whether a newly accepted descriptor leaves the board room for the files
// it opens for a call (the drop files, calls.log, a report).
bool RoomAfter(int fd);

// Whether a failed accept or open was for want of descriptors.
bool OutOfDescriptors(int error);

// The reserve: one descriptor held open, given up for the moment an
// accept is refused for want of descriptors, and taken again after.
class ReserveDescriptor {
 public:
  ReserveDescriptor() { Take(); }
  ~ReserveDescriptor() { Free(); }
  ReserveDescriptor(const ReserveDescriptor&) = delete;
  ReserveDescriptor& operator=(const ReserveDescriptor&) = delete;
  void Free();
  // False when it could not be taken (it is tried again at the next Free).
  bool Take();

 private:
  int fd_ = -1;
};

}  // namespace board
