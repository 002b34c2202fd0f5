// DoorInputField: the bracketed one-line field editor. It overwrites rather
// than inserts and never scrolls. What the caller typed is redrawn as plain
// text: a code or macro he types is shown as he typed it, never acted on.
#include <string>

#include "term/door_io.h"
#include "term/door_state.h"

namespace {

// One ESC[1D per cell: a caller's terminal then needs no count parameter
// support, and the local emulator and the caller stay in step.
void GoLeft(int cells) {
  for (int i = 0; i < cells; ++i) DoorPrint("\x1b[1D");
}

void PrintRun(pc::u8 ch, int count) {
  if (count > 0) DoorPrintPlain(std::string(std::size_t(count), char(ch)));
}

void PrintChar(pc::u8 ch) {
  char c = char(ch);
  DoorPrintPlain(std::string_view(&c, 1));
}

// The keys the editor acts on (Up and Down among them, doing nothing) are
// extended keys; any other extended key (PgUp, F11, an Alt key the sysop
// keys left alone) is no part of an answer and is ignored. Of the rest,
// the codes below 20h are control keys and everything else is a character,
// the caller's CP437 box and block characters included.
bool IsEditingKey(pc::u8 key) {
  switch (key) {
    case kKeyHome: case kKeyUp: case kKeyLeft: case kKeyRight:
    case kKeyEnd: case kKeyDown: case kKeyDel:
      return true;
    default:
      return false;
  }
}

bool IsControlKey(pc::u8 key, bool extended) { return extended || key < 0x20; }

}  // namespace

void DoorInputField(pc::String& text, pc::u8 max_length, pc::u8 start_empty, pc::u8 upper_case,
                    pc::u8 fill) {
  // A field of no cells cannot hold the cursor; treat it as one cell.
  const int max = max_length == 0 ? 1 : max_length;
  DoorState.InputAborted = 0;
  pc::String buffer;
  if (start_empty) text.clear();
  if (int(text.size()) > max) text.Resize(std::size_t(max));

  int pos = 0;
  if (text.empty()) {
    PrintRun(fill, max);
    GoLeft(max);
  } else {
    buffer = text;
    DoorPrintPlain(text);
    PrintRun(fill, max - int(text.size()));
    GoLeft(max - int(text.size()));
    pos = int(text.size());
  }

  pc::u8 key;
  for (;;) {
    key = DoorReadKey();
    const bool extended = DoorKeyWasExtended();
    if (extended && !IsEditingKey(key)) continue;
    if (!extended && (key == kKeyEnter || key == kKeyEsc)) break;
    const int len = int(buffer.size());
    if (!IsControlKey(key, extended)) {
      if (upper_case && key >= 'a' && key <= 'z') key = pc::u8(key - 32);
      if (len < max) {
        if (pos == len) buffer += char(key);
        else buffer[std::size_t(pos)] = key;
        ++pos;
      } else if (pos < max) {
        buffer[std::size_t(pos)] = key;
        ++pos;
      } else {
        GoLeft(1);  // the last cell takes every further character
        buffer[std::size_t(max - 1)] = key;
      }
      PrintChar(key);
      continue;
    }
    switch (key) {
      case kKeyBackspace:
        if (pos == 0) break;
        if (pos == len) {
          buffer.Resize(std::size_t(len - 1));
          std::string rub = "\x1b[1D";
          rub += char(fill);
          rub += "\x1b[1D";
          DoorPrint(rub);
          --pos;
        } else {
          buffer.Erase(std::size_t(pos - 1));
          --pos;
          GoLeft(pos + 1);
          DoorPrintPlain(buffer);
          PrintRun(fill, max - int(buffer.size()));
          GoLeft(max - pos);
        }
        break;
      case kKeyLeft:
        if (pos > 0) {
          --pos;
          GoLeft(1);
        }
        break;
      case kKeyRight:
        if (pos < len) {
          PrintChar(buffer[std::size_t(pos)]);
          ++pos;
        }
        break;
      case kKeyDel:
        if (pos == 0) {
          if (len == 0) break;
          buffer.Erase(0);
          DoorPrintPlain(buffer);
          PrintRun(fill, 1);
          GoLeft(int(buffer.size()) + 1);
        } else {
          // Past the last cell of a full field there is nothing to delete,
          // and the fill would land on the cell after the field.
          if (pos == max) break;
          buffer.Erase(std::size_t(pos));  // nothing when the cursor is at the end
          GoLeft(1);
          DoorPrintPlain(buffer.view().substr(std::size_t(pos - 1)));
          PrintRun(fill, 1);
          GoLeft(int(buffer.size()) - pos + 1);
        }
        break;
      case kKeyHome:
        // At the first cell or one cell in, Home leaves the cursor where it is.
        if (pos > 1) {
          GoLeft(pos);
          pos = 0;
        }
        break;
      case kKeyEnd:
        if (pos < len) {
          DoorPrintPlain(buffer.view().substr(std::size_t(pos)));
          pos = len;
        }
        break;
      default:
        break;  // Up, Down, Tab and the other control keys
    }
  }

  if (key == kKeyEsc) {
    DoorState.InputAborted = 1;
    GoLeft(pos);
    DoorPrintPlain(text);
    PrintRun(' ', max - int(text.size()));
  } else {
    text = buffer;
    DoorPrintPlain(buffer.view().substr(std::size_t(pos)));
    PrintRun(' ', max - int(buffer.size()));
  }
  DoorNewLine();
}
