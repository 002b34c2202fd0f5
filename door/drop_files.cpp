// The board's binary records: the node's drop file, config, conferences.
#include "door/drop_files.h"

#include <string>

#include "platform/dos/dos.h"
#include "platform/runtime/runtime.h"
#include "term/door_state.h"
#include "term/file_display.h"
#include "term/shared_file.h"
#include "term/text_helpers.h"

namespace {

// Loads the board's records into shared globals at start and puts records back at exit. File names
// are built from BbsDir and NodeNumber, so both must be set before the reads. SetFileSharing picks
// the mode, OpenBoardFile retries with it, and IsBoardRecordFile checks the opened file before a
// start-up read or a write-back. DropFileLoaded and ConfigLoaded are set only when ReadFirstRecord
// succeeds, and WriteBackDropFiles skips a record whose flag is clear.
constexpr int kOpenAttempts = 21;

struct OpenFault {
  int error;
  const char* why;
};
// Why an existing board file would not open, in the sysop's words.
const OpenFault kOpenFaults[] = {
    // A refused sharing mode is access denied as well.
    {pc::dos::kAccessDenied, "access denied (read-only, locked by another program, or not the door's)"},
    {pc::dos::kFileNotFound, "it is no longer there"},
    {pc::dos::kTooManyOpenFiles, "too many open files"},
    {pc::dos::kPathNotFound, "its directory is not there"},
};

// An error without an entry in the table is still reported by its number.
std::string OpenFaultText(int error) {
  for (const OpenFault& f : kOpenFaults)
    if (f.error == error) return f.why;
  return "DOS error " + std::to_string(error);
}

// A board file that is there and still not read is named, with the reason:
// the door then runs without it, and a caller may be waiting.
template <std::size_t N>
bool ReadFirstRecord(std::string_view name, BoardRecord<N>& rec) {
  pc::u16 attr = 0;
  // A name that cannot be looked up returns false quietly; the refusals further down are reported.
  if (pc::dos::GetAttributes(name, attr) != pc::dos::kOk) return false;
  std::string line(name);
  if (attr & (pc::dos::kAttrDirectory | pc::dos::kAttrVolume)) {
    ReportToSysop(line + " is a directory: not read, never written");
    return false;
  }
  pc::rt::FileRec f;
  int error = 0;
  SetFileSharing(true, false);
  if (!OpenBoardFile(f, name, pc::u16(N), &error)) {
    ReportToSysop(line + " could not be opened: " + OpenFaultText(error) + "; not read, never written");
    return false;
  }
  if (!IsBoardRecordFile(f, name, pc::u16(N))) {
    pc::rt::Close(f);
    // Takes up any error from Close, so that it is not mistaken for a later operation's.
    pc::rt::IOResult();
    return false;
  }
  pc::rt::BlockRead(f, rec.bytes.data(), 1);
  pc::rt::Close(f);
  return true;
}

std::string Decimal(std::uint64_t n) { return std::to_string(n); }

}  // namespace

void DefaultConfigColours() {
  struct Default {
    const FieldDef& field;
    pc::u8 colour;
  };
  const Default kDefaults[] = {
      {config::PipeColor1, 7},      {config::PipeColor2, 9},     {config::PipeColor3, 15},
      {config::PipeColor4, 1},      {config::SysopChatColor, 14}, {config::UserChatColor, 11},
  };
  for (const Default& d : kDefaults) {
    pc::String seq = AnsiForeground(d.colour);
    seq += 'm';
    BoardConfig.SetStr(d.field, seq.view());
  }
}

void ReadBbsDir() {
  pc::String dir = std::string_view(pc::dos::GetEnv("PCEXPRESS"));
  // The empty test comes first because size() - 1 would index outside an empty string. C:\PCE
  // becomes C:\PCE\.
  if (!dir.empty() && dir[dir.size() - 1] != '\\') dir += '\\';
  DoorState.BbsDir = dir.view();
}

pc::String DropFileName(std::string_view base) {
  pc::String name = DoorState.BbsDir.view();
  name += base;
  name += NumToStr(DoorState.NodeNumber, 0).view();
  return name;
}

bool OpenBoardFile(pc::rt::FileRec& file, std::string_view name, pc::u16 record_size, int* error) {
  // Reset opens with the global FileMode, so it has to be set before the loop.
  pc::rt::FileMode = FileOpenMode;
  pc::rt::Assign(file, name);
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    pc::rt::Reset(file, record_size);
    int e = pc::rt::IOResult();
    if (e == 0) return true;
    // Overwritten by each failed attempt. A later success does not reset it, so the value means
    // something only when the result is false.
    if (error) *error = e;
  }
  return false;
}

bool OpenDropFile(pc::rt::FileRec& file, std::string_view name, pc::u16 record_size) {
  SetFileSharing(true, false);
  return OpenBoardFile(file, name, record_size);
}

void ReadUserRecord() {
  // On failure DoorState keeps its values and DropFileLoaded is not set here; DoorOpen goes to
  // local mode when that flag is clear.
  if (!ReadFirstRecord(DropFileName("PCEDOOR.DA").view(), UserRecord)) return;
  DoorState.AnsiOn = UserRecord.Num(user::AnsiGraphics) ? 1 : 0;
  DoorState.LocalMode = UserRecord.Num(user::LocalLogon) ? 1 : 0;
  DoorState.TimeLimit = pc::i16(UserRecord.Num(user::MinutesAllowed));
  // While this stays set, the exit stores TimeLeft() in MinutesAllowed before the record is
  // written back.
  DoorState.TimeCheckOn = 1;
  pc::dos::DateTime now = pc::dos::GetDateTime();
  DoorState.StartHour = pc::u16(now.hour);
  DoorState.StartMinute = pc::u16(now.minute);
  DoorState.DropFileLoaded = 1;
}

void ReadBoardConfig() {
  if (ReadFirstRecord(DropFileName("EXPRESS.CF").view(), BoardConfig)) {
    DoorState.ConfigLoaded = 1;
    return;
  }
  // ConfigLoaded is not set on this path, so these defaults are not written over EXPRESS.CF at
  // exit.
  DefaultConfigColours();
}

void ReadConference(pc::u8 n) {
  if (n > 200) return;
  pc::String name = DoorState.BbsDir.view();
  name += "CONFER.CFG";
  pc::rt::FileRec f;
  if (!OpenDropFile(f, name.view(), pc::u16(ConferenceRecordData::kSize))) return;
  // Records count from 0, so conference 5 is record 4. Skipping the seek for 0 also keeps n - 1u
  // from wrapping.
  if (n > 1) {
    pc::rt::Seek(f, n - 1u);
    pc::rt::IOCheck();
  }
  pc::rt::BlockRead(f, ConferenceRecord.bytes.data(), 1);
  pc::rt::IOCheck();
  pc::rt::Close(f);
  pc::rt::IOCheck();
}

bool ReadBoardStats(BoardStatsData& stats) {
  SetFileSharing(true, false);
  // In BbsDir like the other board files. A second backslash after the
  // one BbsDir ends in is a bad path on DOS, and without PCEXPRESS it
  // would send the read to the root of the drive.
  pc::String name = DoorState.BbsDir.view();
  name += "BBS.DAT";
  pc::rt::FileRec f;
  if (!OpenBoardFile(f, name.view(), pc::u16(BoardStatsData::kSize))) return false;
  pc::rt::BlockRead(f, stats.bytes.data(), 1);
  // Saved before Close, whose own error is discarded and does not spoil a good read.
  bool ok = pc::rt::IOResult() == 0;
  pc::rt::Close(f);
  pc::rt::IOResult();
  return ok;
}

void ReportToSysop(std::string_view line) {
  std::string text = "quillon: ";
  text += line;
  text += "\r\n";
  pc::u16 done = 0;
  pc::dos::Write(2, text.data(), pc::u16(text.size()), done);
}

bool IsBoardRecordFile(pc::rt::FileRec& file, std::string_view name, pc::u16 record_size) {
  std::string why;
  pc::u16 info = 0;
  pc::u32 size = 0;
  // Bit 0x80 of the DOS device information marks a character device. The seek to the end supplies
  // the size and runs only when the earlier tests pass, so size is compared only once it is filled
  // in.
  if (pc::dos::IoctlDeviceInfo(file.handle, info) != pc::dos::kOk || (info & 0x80) ||
      pc::dos::Seek(file.handle, 0, 2, size) != pc::dos::kOk) {
    why = " is not a regular file";
  } else if (size < record_size) {
    // A longer file starts with the record; what follows is the board's.
    why = " holds " + Decimal(size) + " bytes, its record " + Decimal(record_size);
  }
  pc::u32 start = 0;
  // Measuring left the position at the end of the file. Without this return to 0, BlockRead would
  // miss the record and BlockWrite would append.
  pc::dos::Seek(file.handle, 0, 0, start);
  if (why.empty()) return true;
  std::string line(name);
  line += why;
  line += ": not read, never written";
  ReportToSysop(line);
  return false;
}

bool WriteBackRecord(std::string_view name, const pc::u8* bytes, pc::u16 record_size) {
  SetFileSharing(false, false);
  pc::rt::FileRec f;
  std::string line(name);
  int open_error = 0;
  if (!OpenBoardFile(f, name, record_size, &open_error)) {
    line += " could not be opened: " + OpenFaultText(open_error) + "; not written back";
    ReportToSysop(line);
    return false;
  }
  if (!IsBoardRecordFile(f, name, record_size)) {
    pc::rt::Close(f);
    pc::rt::IOResult();
    return false;
  }
  pc::rt::BlockWrite(f, bytes, 1);
  int error = pc::rt::IOResult();
  pc::rt::Close(f);
  int close_error = pc::rt::IOResult();
  // A close can fail after a good write, so it counts too; when both fail, the write's error is
  // reported.
  if (!error) error = close_error;
  if (!error) return true;
  line += " was not written back: disk error " + Decimal(pc::u32(error));
  ReportToSysop(line);
  return false;
}
