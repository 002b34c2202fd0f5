// libFuzzer target: a board screen of any bytes shown to a remote caller,
// paged or not, at any screen length, with the caller answering the More
// prompts with any keys. The caller gets every character of the screen up
// to its end of file, in order, with nothing but line ends and prompts
// between them, or a first part of it when he said no at a prompt (the
// display ends there); an unpaged screen or a screen length of 0 has no
// prompt; the version shown is the one named, else the ANSI one for an
// ANSI caller, else the plain one.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "term/ansi.h"
#include "term/board_records.h"
#include "term/door_io.h"
#include "term/file_display.h"
#include "term/shared_file.h"

namespace {

const std::string kPrompt = "\x1b[sMore [Y/n] >";

void Write(const char* name, const std::string& bytes) {
  if (FILE* f = std::fopen(name, "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

// The characters of a screen as a caller gets them: up to the end-of-file
// mark, line ends taken out.
std::string Characters(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    if (c == '\x1a') break;
    if (c != '\r' && c != '\n') out += c;
  }
  return out;
}

std::size_t Count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::EnterScratchDirectory("show");
  fuzz::BootFresh();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const pc::u8 flags = in.Byte();
  const bool paged = flags & 1, ansi = flags & 2;
  const bool named = flags & 4, has_ans = flags & 8, has_asc = flags & 16;
  const int screen_length = in.Range(0, 30);
  const std::string_view keys = in.Take(std::size_t(in.Range(0, 16)));
  // The screen's text: no ESC, so a prompt in the stream is the door's.
  std::string body;
  for (char c : in.Take(8192)) body += c == '\x1b' ? '[' : c;

  DoorStateReset();
  AnsiEmulatorReset();
  pc::LocalConsole::Init();
  UserRecord = {};
  UserRecord.SetNum(user::ScreenLength, screen_length);
  FileOpenMode = 0x02;
  DoorState.TimeCheckOn = 0;
  DoorState.AnsiOn = ansi;
  // Board screens are shown as they are written here, codes unexpanded.
  DoorState.PipeCodesOn = DoorState.MacrosOn = DoorState.ColorCodesOn = 0;
  for (const char* f : {"SCREEN", "SCREEN.ANS", "SCREEN.ASC"}) unlink(f);
  if (named) Write("SCREEN", "N" + body);
  if (has_ans) Write("SCREEN.ANS", "A" + body);
  if (has_asc) Write("SCREEN.ASC", "P" + body);
  fuzz::CallerOnLine(keys);

  try {
    DoorShowFile("SCREEN", paged);
  } catch (const fuzz::Halted&) {
    std::abort();  // a readable screen never ends the door
  }
  std::string got = fuzz::caller.received;

  char version = named ? 'N' : (ansi && has_ans) ? 'A' : has_asc ? 'P' : 0;
  if (!version) {
    FUZZ_CHECK(got.empty());
    return 0;
  }
  if (!paged || screen_length == 0) FUZZ_CHECK(got.find(kPrompt) == std::string::npos);
  // A "no" ends the display right after its prompt.
  const bool stopped = got.size() >= kPrompt.size() + 2 &&
                       got.compare(got.size() - kPrompt.size() - 2, std::string::npos, kPrompt + "\r\n") == 0;
  // Prompts, and the cursor put back after each, are the door's own.
  const std::size_t prompts = Count(got, kPrompt);
  for (const std::string& s : {kPrompt, std::string("\x1b[u")}) {
    for (std::size_t at; (at = got.find(s)) != std::string::npos;) got.erase(at, s.size());
  }
  FUZZ_CHECK(Count(fuzz::caller.received, "\x1b[u") == prompts - (stopped ? 1 : 0));
  const std::string want = Characters(std::string(1, version) + body);
  const std::string seen = Characters(got);
  if (stopped) {
    FUZZ_CHECK(want.compare(0, seen.size(), seen) == 0);
  } else {
    FUZZ_CHECK(seen == want);
  }
  return 0;
}
