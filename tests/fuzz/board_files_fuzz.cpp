// libFuzzer target: the board's files as a careless or hostile board could
// leave them. Every named field of the drop file, the configuration, the
// conference names and the call counters takes its bytes from the input
// (a string's length byte too), each file may be cut short or run long,
// then the door reads them, draws every page of the status bar and expands
// every macro. The bar stays on its two rows of the local screen (nothing
// of it reaches the caller, the cursor and colour of the door's output are
// as they were), and each macro's value keeps the text around it.
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "door/drop_files.h"
#include "fuzz_records.h"
#include "fuzz_support.h"
#include "sysop/status_bar.h"
#include "term/ansi.h"
#include "term/door_io.h"
#include "term/macros.h"

namespace {

namespace con = pc::LocalConsole;

constexpr pc::u8 kMark[2] = {0xB1, 0x5A};

const char* const kMacroNames[] = {
    "USERNAME",  "LOCATION", "BOARDNAME", "SYSOP",       "BBSLOCATION", "KITVERSION", "SECLEVELS",
    "PHONENR",   "LASTTIME", "LASTDATE",  "LASTCONF",    "MPOSTED",     "MRECIVED",   "UPS",
    "DOWNS",     "RATIO",    "RATIOTYPE", "COMPUTERTYPE", "TIMEDAY",    "TOPUPCPS",   "TOPDOWNCPS",
    "DOWNBDAY",  "UPK",      "DOWNK",     "CONFNAME",    "CALLS",       "TIMELEFT",   "DATE",
    "TIME",      "NODENR",   "TOTALSCALLS", "TODAYCALLS", "BAUD",       "MOREOFF",    "MOREON",
    "CLS",       "CLREOL",
};

// The record as a file, its size chosen by `cut`: exact most of the time,
// else shorter or longer by up to 255 bytes, or absent.
template <std::size_t N>
void WriteFile(const char* name, const BoardRecord<N>& rec, pc::u8 cut, int records = 1) {
  if (cut == 0xFF) {
    unlink(name);
    return;
  }
  std::string bytes;
  for (int i = 0; i < records; ++i) bytes.append(reinterpret_cast<const char*>(rec.bytes.data()), N);
  if (cut & 0x80) {
    bytes.append(std::size_t(cut & 0x7F) * 2, char(cut));
  } else if (cut & 0x40) {
    const std::size_t less = std::size_t(cut & 0x3F) * 4;
    bytes.resize(less < bytes.size() ? bytes.size() - less : 0);
  }
  std::ofstream(name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

struct Cursor {
  int x, y, attr;
  bool operator==(const Cursor&) const = default;
};
Cursor AbsoluteCursor() {
  return {con::WindowLeft() + con::WhereX() - 1, con::WindowTop() + con::WhereY() - 1, con::TextAttr()};
}

// Runs f; a halt (the door ends on a runtime error) is an answer too.
template <typename F>
bool Runs(F&& f) {
  try {
    f();
  } catch (const fuzz::Halted&) {
    return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::EnterScratchDirectory("board");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const pc::u8 cut_user = in.Byte(), cut_config = in.Byte(), cut_conf = in.Byte(), cut_stats = in.Byte();
  const bool tall = in.Bit();
  UserRecordData user{};
  BoardConfigData config{};
  ConferenceRecordData conf{};
  BoardStatsData stats{};
  fuzz::FillFields(in, user, UserRecordFields());
  fuzz::FillFields(in, config, BoardConfigFields());
  fuzz::FillFields(in, conf, ConferenceRecordFields());
  fuzz::FillFields(in, stats, BoardStatsFields());
  WriteFile("PCEDOOR.DA0", user, cut_user);
  WriteFile("EXPRESS.CF0", config, cut_config);
  WriteFile("CONFER.CFG", conf, cut_conf, 3);
  WriteFile("BBS.DAT", stats, cut_stats);

  // A halt may leave files open and the machine anywhere: boot afresh
  // after one.
  static bool halted = true;
  if (halted) fuzz::BootFresh();
  halted = true;
  DoorStateReset();
  UserRecord = {};
  BoardConfig = {};
  ConferenceRecord = {};
  AnsiEmulatorReset();
  if (!Runs([] {
        ReadBbsDir();
        ReadUserRecord();
        ReadBoardConfig();
      }))
    return 0;
  fuzz::CallerOnLine("");
  DoorState.TimeCheckOn = 0;
  if (tall) SetScreenTallLines();

  // The door's output has the screen below the bar: a mark in every cell,
  // the cursor somewhere under the bar.
  con::Init();
  const int rows = pc::VideoRows(), cols = pc::VideoColumns();
  pc::u8* cells = pc::MemAt(pc::VideoCell(0, 0));
  for (int i = 0; i < rows * cols; ++i) std::memcpy(cells + 2 * i, kMark, 2);
  con::GotoXY(in.Range(1, 80), in.Range(3, rows));
  con::SetTextAttr(in.Byte());
  const Cursor before = AbsoluteCursor();
  for (pc::u8 page = 1; page <= 10; ++page) {
    if (!Runs([page] { DoorStatusBar(page); })) return 0;
    FUZZ_CHECK(AbsoluteCursor() == before);
    FUZZ_CHECK(fuzz::caller.received.empty());
    for (int i = 2 * cols; i < rows * cols; ++i) FUZZ_CHECK(std::memcmp(cells + 2 * i, kMark, 2) == 0);
  }
  FUZZ_CHECK(DoorState.BarShown == 0);
  for (int i = 0; i < 2 * cols; ++i) FUZZ_CHECK(cells[2 * i] == ' ');

  // Every macro between two texts that are no codes: both are kept, and
  // the line never grows past what a line holds.
  for (const char* name : kMacroNames) {
    pc::String text = "<";
    text += "@";
    text += name;
    text += "@>";
    if (!Runs([&] { ExpandMacros(text); })) return 0;
    FUZZ_CHECK(text.size() <= 255);
    FUZZ_CHECK(text.size() >= 2 && text[0] == '<');
    if (text.size() < 255) FUZZ_CHECK(text[text.size() - 1] == '>');
  }
  halted = tall;  // and back to 25 lines the same way
  return 0;
}
