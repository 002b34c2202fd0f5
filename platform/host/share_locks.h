// Sharing modes between opens of one host file, held across processes.
//
// Each open takes shared locks on marker bytes far beyond any real file
// size, one marker each for "open for reading", "open for writing",
// "denies reading" and "denies writing". A new open tests the markers that
// conflict with what it asks and what it denies; a marker held by any other
// open means the open is refused. The locks are open-file-description
// locks, so they belong to one host descriptor: two opens in one process
// conflict like two opens in two processes, and closing the descriptor (or
// the process ending) lets them go. A short exclusive guard around the test
// keeps two opens from racing; the markers are taken before the test, so
// even without the guard two conflicting opens can never both succeed.
#pragma once
#include <string>

namespace pc::host {

struct ShareRequest {
  bool read = false;         // the open reads
  bool write = false;        // the open writes
  bool deny_read = false;    // others may not read meanwhile
  bool deny_write = false;   // others may not write meanwhile
};

// Takes the markers for one open on its descriptor (open for reading
// where it can; see OpenFile). False when another open forbids it; the
// descriptor then holds no markers. A file system without locks lets every
// open through.
bool ShareAcquire(int fd, const ShareRequest& request);

// True when some open anywhere holds the file at `path` (deleting an open
// file is refused, as SHARE did).
bool ShareInUse(const std::string& path);

}  // namespace pc::host
