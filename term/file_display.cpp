// Display files shown to the caller and the local screen, paged on request.
#include "term/file_display.h"

#include "platform/dos/dos.h"
#include "term/board_records.h"
#include "term/door_io.h"
#include "term/door_state.h"
#include "term/shared_file.h"

namespace {

constexpr int kDisplayOpenAttempts = 101;
constexpr int kCtrlZ = 0x1A;
constexpr int kLf = 0x0A;

pc::PStr<79> Cut79(std::string_view name) { return pc::PStr<79>(name); }

void CloseDisplay(pc::rt::TextRec& file) {
  pc::rt::CloseText(file);
  pc::rt::IOCheck();
}

// The prompt stays on screen; the next text overwrites it from its first
// column. False when the caller said no.
bool MorePrompt() {
  DoorSaveCursor();
  DoorPrint("More [Y/n] >");
  pc::u8 key = DoorReadKey();
  if (key == 'N' || key == 'n') {
    DoorNewLine();
    return false;
  }
  DoorRestoreCursor();
  return true;
}

}  // namespace

bool FileExists(std::string_view name) {
  pc::u16 attr = 0;
  if (pc::dos::GetAttributes(Cut79(name).view(), attr) != pc::dos::kOk) return false;
  return (attr & (pc::dos::kAttrDirectory | pc::dos::kAttrVolume)) == 0;
}

pc::u16 DoorScreenLength() { return pc::u16(UserRecord.Num(user::ScreenLength)); }

bool ResetWithRetry(pc::rt::TextRec& file) {
  for (int attempt = 0; attempt < kDisplayOpenAttempts; ++attempt) {
    pc::rt::ResetText(file);
    if (pc::rt::IOResult() == 0) return true;
  }
  return false;
}

void DoorShowPaged(std::string_view name, bool paged) {
  pc::rt::TextRec file;
  AssignShared(file, name, true, true);
  // A file of megabytes is read in big pieces, not 128 bytes a DOS call.
  pc::u8 buffer[16384];
  pc::rt::SetTextBuf(file, buffer, sizeof buffer);
  if (!ResetWithRetry(file)) return;
  pc::u8 lines = 0;  // eight bits: a page of 256 lines wraps the count
  for (;;) {
    bool at_end = pc::rt::EofText(file);
    pc::rt::IOCheck();
    if (at_end) break;
    if (DoorNoCarrier()) break;
    // The characters up to the end of the line go out together. No code or
    // macro is expanded in a file's text (each character of it is text of
    // its own), so the caller gets the same bytes as one at a time; the
    // carrier is looked at again before each run.
    // A line feed that follows no carriage return (a Linux text file) ends
    // its line as CR LF would, or the lines would staircase.
    pc::String run;
    int next;
    bool bare_lf = false;
    do {
      // Text with no line end or Ctrl-Z in it is taken as a block; the
      // byte after it decides as it would after any other character.
      char block[pc::String::kCapacity];
      std::size_t got = pc::rt::ReadLineText(file, block, pc::String::kCapacity - run.size());
      if (got > 0) {
        run += std::string_view(block, got);
        next = pc::rt::PeekChar(file);
        pc::rt::IOCheck();
        continue;
      }
      int ch = pc::rt::ReadChar(file);
      pc::rt::IOCheck();
      if (ch == kLf && (run.empty() || run[run.size() - 1] != 0x0D)) {
        bare_lf = true;
        break;
      }
      run += char(ch);
      next = pc::rt::PeekChar(file);
      pc::rt::IOCheck();
    } while (next != 0x0D && next != kCtrlZ && next >= 0 && run.size() < pc::String::kCapacity &&
             !(next == kLf && run[run.size() - 1] != 0x0D));
    DoorPrintPlain(run.view());
    if (!bare_lf && next == kLf && run[run.size() - 1] != 0x0D) {
      pc::rt::ReadChar(file);
      pc::rt::IOCheck();
      bare_lf = true;
    }
    if (!bare_lf && next != 0x0D && next != kCtrlZ && next >= 0) continue;
    if (!bare_lf && next == 0x0D) {
      pc::rt::ReadChar(file);
      pc::rt::IOCheck();
      if (pc::rt::PeekChar(file) == 0x0A) pc::rt::ReadChar(file);
      pc::rt::IOCheck();
    }
    DoorNewLine();
    ++lines;
    // 16-bit arithmetic: a screen length of 0 never pages.
    if (paged && pc::u16(lines) >= pc::u16(DoorScreenLength() - 1)) {
      if (!MorePrompt()) {
        CloseDisplay(file);
        DoorFlushAll();
        return;
      }
      lines = 0;
    }
  }
  CloseDisplay(file);
}

bool DoorShowFile(std::string_view name, bool paged) {
  pc::String base(Cut79(name).view());
  if (FileExists(base)) {
    DoorShowPaged(base, paged);
    return true;
  }
  pc::String ans = base;
  ans += ".ANS";
  pc::String asc = base;
  asc += ".ASC";
  if (DoorState.AnsiOn && FileExists(ans)) {
    DoorShowPaged(ans, paged);
  } else if (FileExists(asc)) {
    DoorShowPaged(asc, paged);
  } else {
    return false;
  }
  return true;
}
