// libFuzzer target: the door's print path with any text, any switches and
// any records. Pipe codes, @X codes and macros expand from the input's
// drop file and configuration; the texts go to a remote caller and the
// local screen. Each print sends the caller exactly what the local screen
// is given, never more than a line of 255 (and the line end); with every
// expander off the text goes out as it came; without ANSI, codes only take
// characters away and, where neither the text nor the board holds an ESC,
// no escape sequence reaches the caller.
#include <unistd.h>

#include <algorithm>
#include <string>

#include "fuzz_records.h"
#include "fuzz_support.h"
#include "term/ansi.h"
#include "term/door_io.h"

namespace {

std::string echoed;
void Record(std::string_view text) { echoed.append(text); }

template <std::size_t N>
bool Holds(const BoardRecord<N>& rec, pc::u8 b) {
  return std::find(rec.bytes.begin(), rec.bytes.end(), b) != rec.bytes.end();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::EnterScratchDirectory("print");
  fuzz::BootFresh();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const pc::u8 flags = in.Byte();
  DoorStateReset();
  AnsiEmulatorReset();
  pc::LocalConsole::Init();
  DoorState.TimeCheckOn = 0;
  DoorState.AnsiOn = flags & 1;
  DoorState.PipeCodesOn = (flags >> 1) & 1;
  DoorState.MacrosOn = (flags >> 2) & 1;
  DoorState.ColorCodesOn = (flags >> 3) & 1;
  DoorState.QuietMode = (flags >> 4) & 1;
  const bool with_line_end = flags & 0x20;
  UserRecord = {};
  BoardConfig = {};
  ConferenceRecord = {};
  if (flags & 0x40) {
    fuzz::FillFields(in, UserRecord, UserRecordFields());
    fuzz::FillFields(in, BoardConfig, BoardConfigFields());
  }
  const bool board_has_esc = Holds(UserRecord, 0x1B) || Holds(BoardConfig, 0x1B);
  const bool expanders_off = !DoorState.PipeCodesOn && !DoorState.MacrosOn && !DoorState.ColorCodesOn;
  fuzz::CallerOnLine("");
  SetDoorEchoTap(Record);

  while (!in.empty()) {
    const std::string_view text = in.Take(in.Range(0, 255) + 45);
    echoed.clear();
    fuzz::caller.received.clear();
    try {
      if (with_line_end) {
        DoorPrintLn(text);
      } else {
        DoorPrint(text);
      }
    } catch (const fuzz::Halted&) {
      std::abort();  // nothing in printing may end the door
    }
    const std::string& got = fuzz::caller.received;
    FUZZ_CHECK(got == echoed);
    // The clear-screen macro prints on its own; the rest is one line.
    const bool macros = DoorState.MacrosOn && text.find('@') != std::string_view::npos;
    if (!macros) FUZZ_CHECK(got.size() <= 255);
    // The line is cut to 255 with its end, then quiet mode takes the bells.
    std::string plain(text.substr(0, 255));
    if (with_line_end) plain = (plain + "\r\n").substr(0, 255);
    if (DoorState.QuietMode) std::erase(plain, '\x07');
    if (expanders_off) {
      FUZZ_CHECK(got == plain);
      continue;
    }
    if (!DoorState.AnsiOn && !macros) {
      const std::size_t most = std::min<std::size_t>(255, std::min<std::size_t>(text.size(), 255) + (with_line_end ? 2 : 0));
      FUZZ_CHECK(got.size() <= most);
    }
    if (!DoorState.AnsiOn && !board_has_esc && text.find('\x1b') == std::string_view::npos) {
      // Only the screen macros send sequences to a caller without ANSI.
      std::string rest = got;
      if (macros) {
        for (std::string_view seq : {"\x1b[2J", "\x1b[H", "\x1b[0K"}) {
          for (std::size_t at; (at = rest.find(seq)) != std::string::npos;) rest.erase(at, seq.size());
        }
      }
      FUZZ_CHECK(rest.find('\x1b') == std::string::npos);
    }
  }
  SetDoorEchoTap(nullptr);
  return 0;
}
