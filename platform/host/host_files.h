// The host's file system as DOS on the virtual PC needs it: descriptors,
// directory listings, file facts and the process's own stdout. Errors come
// back as a small set of kinds; DOS turns them into its own codes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/clock.h"

namespace pc::host {

enum class FileError {
  kNone,
  kNotFound,   // no such entry
  kNotDir,     // a component on the way is not a directory
  kIsDir,      // a directory where a file was wanted
  kNoAccess,   // permissions, read-only file system
  kExists,     // exclusive create of an existing name
  kTooMany,    // the host is out of descriptors
  kNoSpace,    // the device is full
  kOther,
};

struct FileInfo {
  bool is_dir = false;
  bool writable = false;     // it has write bits and this process may write it
  std::uint64_t size = 0;
  LocalTime modified;        // local time of the last change
};

// Facts about a path (following symbolic links).
FileError StatPath(const std::string& path, FileInfo& info);
// The names in a directory, "." and ".." included, in no special order.
FileError ListDir(const std::string& path, std::vector<std::string>& names);

struct OpenFlags {
  bool read = false;
  bool write = false;
  bool create = false;     // make the file when it does not exist
  bool exclusive = false;  // with create: fail when it exists
  bool read_only = false;  // with create: the new file gets no write bits
  // A caller's personal data: a new file is the owner's alone (an existing
  // one keeps the permissions the sysop gave it), and a symbolic link at
  // the name is followed only when this process's user owns it.
  bool owner_only = false;
};
// Opens a regular file or device (never a directory: kIsDir). The
// descriptor is not inherited by programs the door starts.
// A FIFO or device opens at once: nothing waits for a writer or carrier.
FileError OpenFile(const std::string& path, const OpenFlags& flags, int& fd);
// True when the descriptor is a plain file on disk (not a FIFO, socket or
// device).
bool IsRegularFd(int fd);
FileError ReadFd(int fd, void* buf, std::size_t count, std::size_t& done);
// Writes as much as the device takes; a full device ends the write early
// with kNoSpace and `done` what went out.
FileError WriteFd(int fd, const void* buf, std::size_t count, std::size_t& done);
// whence: 0 from the start, 1 from the current position, 2 from the end.
FileError SeekFd(int fd, std::int64_t offset, int whence, std::int64_t& pos);
FileError TruncateFd(int fd, std::int64_t length);
// Before a write at `pos` of `count` bytes: a regular file that would get a
// hole before `pos` has the blocks up to `pos` + `count` given to it now,
// as DOS allocates the clusters a write past the end needs. kNoSpace when
// the device cannot hold them (nothing is then added to the file).
FileError ReserveForWrite(int fd, std::int64_t pos, std::int64_t count);
void CloseFd(int fd);
FileError RemoveFile(const std::string& path);

// A file's replacement, written whole before it takes the file's place:
// a new file in the directory of the file `path` leads to (a symbolic link
// there is followed only when this process's user owns it), under a hidden
// name of its own, created exclusively with that file's permission bits
// (owner-only when there is none yet). `fresh` gets its path and `target`
// the path it is to replace. kNoAccess when the directory takes no file.
FileError CreateReplacement(const std::string& path, int& fd, std::string& fresh, std::string& target);
// `fresh` takes `target`'s place in one step: a reader finds the old file
// or the new one whole, never a part.
FileError RenameOver(const std::string& fresh, const std::string& target);

// The host's current directory, with symbolic links resolved; "" when it
// cannot be told.
std::string CurrentDirectory();
// An existing path with symbolic links and "." / ".." resolved, or "".
std::string CanonicalPath(const std::string& path);
// The value of a host environment variable, or "" when unset.
std::string GetEnv(const char* name);
// Numbers that tell this process and this moment apart (for unique names).
std::uint32_t UniqueSeed();

// Raw bytes to the process's standard output.
void WriteStdout(const void* buf, std::size_t count);
// Raw bytes to the process's standard error.
void WriteStderr(const void* buf, std::size_t count);

}  // namespace pc::host
