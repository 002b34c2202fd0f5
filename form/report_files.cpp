// The answer file and the report log on disk. Several nodes may run the
// door from one directory at once, so every write holds the file
// exclusively: a report is never mixed with another node's bytes, and the
// log keeps every complete report, whatever later calls do. The answer
// file changes whole: a reader, or a door killed half-way, finds the two
// lines or the whole report in it, never a part or nothing.
#include <string>

#include "comm/timer.h"
#include "door/drop_files.h"
#include "door/error_trap.h"
#include "form/application.h"
#include "platform/dos/dos.h"
#include "platform/runtime/runtime.h"

namespace {

// As many attempts as for the board's files. Each waits a tick before the
// next, because a node writing its report holds the file for longer than
// attempts back to back would last.
constexpr int kAttempts = 21;
constexpr pc::i32 kTicksBetweenAttempts = 1;

constexpr std::string_view kTwoBlankLines = " \r\n \r\n";

// Open if it exists (01h fails when it does not), else create; 12h also
// cuts an existing file.
constexpr pc::u8 kOpenExisting = 0x01;
constexpr pc::u8 kOpenOrCreate = 0x11;
constexpr pc::u8 kCutOrCreate = 0x12;

// The runtime's I/O error for a write that did not all reach the disk.
constexpr int kDiskWrite = 101;

// Owner-only while open: the reports hold callers' names, addresses and
// phone numbers.
class OwnerOnly {
 public:
  OwnerOnly() { pc::dos::SetOwnerOnlyFiles(true); }
  ~OwnerOnly() { pc::dos::SetOwnerOnlyFiles(false); }
  OwnerOnly(const OwnerOnly&) = delete;
  OwnerOnly& operator=(const OwnerOnly&) = delete;
};

// The DOS error of the last attempt, or 0 with `handle` open exclusively.
pc::u16 OpenExclusive(std::string_view name, pc::u8 action, pc::u16& handle) {
  OwnerOnly owner_only;
  pc::u16 error = 0, taken = 0;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (attempt > 0) DelayTicks(kTicksBetweenAttempts);
    error = pc::dos::ExtendedOpen(name, pc::dos::kAccessReadWrite | pc::dos::kDenyAll, action, 0, handle, taken);
    if (error == pc::dos::kOk) return 0;
    // Another node's hold gives way; a missing file does not come.
    if (error == pc::dos::kFileNotFound || error == pc::dos::kPathNotFound) break;
  }
  return error;
}

// All of `bytes` at the handle's position, or the file's end put back
// where it was and an I/O error.
int WriteWhole(pc::u16 handle, std::string_view bytes) {
  pc::u32 start = 0;
  if (pc::u16 e = pc::dos::Seek(handle, 0, 1, start)) return e;
  std::size_t at = 0;
  while (at < bytes.size()) {
    pc::u16 piece = pc::u16(std::min<std::size_t>(bytes.size() - at, 0x8000));
    pc::u16 done = 0;
    pc::u16 e = pc::dos::Write(handle, bytes.data() + at, piece, done);
    if (e || done < piece) {
      pc::u32 pos = 0;
      pc::dos::Seek(handle, pc::i32(start), 0, pos);
      pc::dos::Write(handle, nullptr, 0, done);  // cuts back what did go out
      return e ? int(e) : kDiskWrite;
    }
    at += piece;
  }
  return 0;
}

// Opens `name` exclusively, lets `write` fill it and closes it; the first
// error, or 0.
template <typename Write>
int WithExclusive(std::string_view name, pc::u8 action, Write write) {
  pc::u16 handle = 0;
  if (pc::u16 e = OpenExclusive(name, action, handle)) return e;
  int error = write(handle);
  pc::u16 closed = pc::dos::Close(handle);
  return error ? error : closed;
}

// The bytes in place of the whole file: written into a new file beside it
// that then takes its name in one step. The old file is held exclusively
// meanwhile, so a node that writes in place (below) never crosses this
// one. A directory that takes no new file (read-only, while the file in
// it may be written) gets the bytes in place, as it always did.
int ReplaceWhole(std::string_view name, std::string_view bytes) {
  pc::u16 held = 0;
  int error = OpenExclusive(name, kOpenExisting, held);
  const bool holding = error == 0;
  if (!holding && error != pc::dos::kFileNotFound) return error;
  pc::u16 fresh = 0;
  if (pc::dos::CreateReplacement(name, fresh) == pc::dos::kOk) {
    error = WriteWhole(fresh, bytes);
    if (error) {
      pc::dos::Close(fresh);  // removes it: the old file stays as it was
    } else {
      error = pc::dos::CommitReplacement(fresh);
    }
  } else if (holding) {
    pc::u32 at = 0;
    pc::u16 cut = 0;
    error = pc::dos::Seek(held, 0, 0, at);
    if (!error) error = WriteWhole(held, bytes);
    if (!error) error = pc::dos::Write(held, nullptr, 0, cut);  // ends the file here
  } else {
    error = WithExclusive(name, kCutOrCreate, [&](pc::u16 h) { return WriteWhole(h, bytes); });
  }
  if (holding) {
    pc::u16 closed = pc::dos::Close(held);
    if (!error) error = closed;
  }
  return error;
}

// "QUILLON.NFO could not be written: File access denied (error 5)", for
// the local screen and stderr (a board without a screen logs that).
void TellSysop(std::string_view name, std::string_view what, int error) {
  std::string line(name);
  line += what;
  line += RuntimeErrorDescription(pc::u8(error));
  line += " (error " + std::to_string(error) + ")";
  ReportToSysop(line);
}

// The answer file is the caller's and the sysop's: a failure to write it
// is named, then ends the door as a runtime I/O error.
void RaiseIfFailed(int error) {
  if (!error) return;
  TellSysop(kAnswerFileName, " could not be written: ", error);
  pc::rt::InOutRes = error;
  pc::rt::IOCheck();
}

}  // namespace

void StartAnswerFile() { RaiseIfFailed(ReplaceWhole(kAnswerFileName, kTwoBlankLines)); }

void SaveReport(std::string_view report) {
  // The log holds each complete answer file, one after the other.
  std::string whole(kTwoBlankLines);
  whole += report;
  int logged = WithExclusive(kReportLogName, kOpenOrCreate, [&](pc::u16 h) {
    pc::u32 end = 0;
    if (pc::u16 e = pc::dos::Seek(h, 0, 2, end)) return int(e);
    return WriteWhole(h, whole);
  });
  // A log that cannot take the report costs the caller nothing: the answer
  // file still gets it, and the call ends as it would have.
  if (logged) TellSysop(kReportLogName, " could not take this report: ", logged);
  RaiseIfFailed(ReplaceWhole(kAnswerFileName, whole));
}
