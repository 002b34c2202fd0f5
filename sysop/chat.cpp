// The sysop's chat with the caller on one shared screen.
#include "sysop/chat.h"

#include "term/board_records.h"
#include "term/door_io.h"
#include "term/door_state.h"
#include "term/file_display.h"

namespace {

pc::String BoardScreen(std::string_view name) {
  pc::String path = BoardConfig.Str(config::TextPath);
  // Nothing is put between the two, so TextPath must bring its own trailing separator.
  path += name;
  return path;
}

}  // namespace

void SysopChat(pc::u8& key) {
  DoorShowFile(BoardScreen("CHATSTART"), false);
  do {
    key = DoorReadKey();
    if (key == kKeyBackspace) {
      // This blanks the character but leaves the cursor after it; the backspace echoed below steps
      // back onto the blank.
      DoorPrint("\x1b[1D ");
    } else if (key == kKeyEnter) {
      DoorNewLine();
    }
    // The colour goes with every key, so each side's text keeps its own.
    pc::String echo = BoardConfig.Str(DoorState.KeyFromCaller ? config::UserChatColor : config::SysopChatColor);
    echo += char(key);
    DoorPrint(echo);
  } while (key != kKeyEsc);
  DoorShowFile(BoardScreen("CHATEND"), false);
}
