// The answer file and the report log on disk. Several nodes may run the
// door from one directory at once, so every write holds the file
// exclusively: a report is never mixed with another node's bytes, and the
// log keeps every complete report, whatever later calls do.
#include <string>

#include "comm/timer.h"
#include "door/drop_files.h"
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

// Open if it exists, else create; 12h also cuts an existing file.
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

void RaiseIfFailed(int error) {
  if (!error) return;
  pc::rt::InOutRes = error;
  pc::rt::IOCheck();
}

}  // namespace

void StartAnswerFile() {
  RaiseIfFailed(WithExclusive(kAnswerFileName, kCutOrCreate,
                              [](pc::u16 h) { return WriteWhole(h, kTwoBlankLines); }));
}

void SaveReport(std::string_view report) {
  // The log holds each complete answer file, one after the other.
  std::string whole(kTwoBlankLines);
  whole += report;
  int logged = WithExclusive(kReportLogName, kOpenOrCreate, [&](pc::u16 h) {
    pc::u32 end = 0;
    if (pc::u16 e = pc::dos::Seek(h, 0, 2, end)) return int(e);
    return WriteWhole(h, whole);
  });
  if (logged) {
    std::string line(kReportLogName);
    line += " could not take this report: error " + std::to_string(logged);
    ReportToSysop(line);
  }
  int answered = WithExclusive(kAnswerFileName, kCutOrCreate, [&](pc::u16 h) { return WriteWhole(h, whole); });
  RaiseIfFailed(answered ? answered : logged);
}
