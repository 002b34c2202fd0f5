// The bracketed one-line field editor (DoorInputField). It overwrites
// rather than inserts and never scrolls. What the caller typed is redrawn as plain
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

// The field being edited: what is typed so far and where the cursor is.
struct Field {
  int max;
  pc::u8 fill;
  bool upper_case;
  pc::String buffer{};
  int pos = 0;
  int len() const { return int(buffer.size()); }
};

// A character overwrites the cell under the cursor; the last cell takes
// every further character.
void TypeChar(Field& f, pc::u8 key) {
  if (f.upper_case && key >= 'a' && key <= 'z') key = pc::u8(key - 32);
  const int len = f.len();
  if (len < f.max) {
    if (f.pos == len) f.buffer += char(key);
    else f.buffer[std::size_t(f.pos)] = key;
    ++f.pos;
  } else if (f.pos < f.max) {
    f.buffer[std::size_t(f.pos)] = key;
    ++f.pos;
  } else {
    GoLeft(1);
    f.buffer[std::size_t(f.max - 1)] = key;
  }
  PrintChar(key);
}

void Backspace(Field& f) {
  if (f.pos == 0) return;
  if (f.pos == f.len()) {
    f.buffer.Resize(std::size_t(f.len() - 1));
    std::string rub = "\x1b[1D";
    rub += char(f.fill);
    rub += "\x1b[1D";
    DoorPrint(rub);
    --f.pos;
    return;
  }
  f.buffer.Erase(std::size_t(f.pos - 1));
  --f.pos;
  GoLeft(f.pos + 1);
  DoorPrintPlain(f.buffer);
  PrintRun(f.fill, f.max - f.len());
  GoLeft(f.max - f.pos);
}

void Left(Field& f) {
  if (f.pos == 0) return;
  --f.pos;
  GoLeft(1);
}

void Right(Field& f) {
  if (f.pos >= f.len()) return;
  PrintChar(f.buffer[std::size_t(f.pos)]);
  ++f.pos;
}

void Delete(Field& f) {
  if (f.pos == 0) {
    if (f.len() == 0) return;
    f.buffer.Erase(0);
    DoorPrintPlain(f.buffer);
    PrintRun(f.fill, 1);
    GoLeft(f.len() + 1);
    return;
  }
  // Past the last cell of a full field there is nothing to delete, and the
  // fill would land on the cell after the field.
  if (f.pos == f.max) return;
  f.buffer.Erase(std::size_t(f.pos));  // nothing when the cursor is at the end
  GoLeft(1);
  DoorPrintPlain(f.buffer.view().substr(std::size_t(f.pos - 1)));
  PrintRun(f.fill, 1);
  GoLeft(f.len() - f.pos + 1);
}

// At the first cell or one cell in, Home leaves the cursor where it is.
void Home(Field& f) {
  if (f.pos <= 1) return;
  GoLeft(f.pos);
  f.pos = 0;
}

void End(Field& f) {
  if (f.pos >= f.len()) return;
  DoorPrintPlain(f.buffer.view().substr(std::size_t(f.pos)));
  f.pos = f.len();
}

// The control keys the field acts on; Up, Down, Tab and the other control
// keys do nothing.
constexpr struct {
  pc::u8 key;
  void (*act)(Field&);
} kFieldKeys[] = {
    {kKeyBackspace, Backspace}, {kKeyLeft, Left}, {kKeyRight, Right},
    {kKeyDel, Delete},          {kKeyHome, Home}, {kKeyEnd, End},
};

void ControlKey(Field& f, pc::u8 key) {
  for (const auto& k : kFieldKeys) {
    if (k.key == key) return k.act(f);
  }
}

// The value it starts with, then the fill, the cursor on the cell after
// the value.
void DrawStart(const pc::String& text, int max, pc::u8 fill) {
  if (!text.empty()) DoorPrintPlain(text);
  PrintRun(fill, max - int(text.size()));
  GoLeft(max - int(text.size()));
}

// Enter keeps what was typed, Esc puts back the value it started with;
// either way the fill after it is cleared.
void Finish(pc::String& text, const Field& f, bool aborted) {
  if (aborted) {
    DoorState.InputAborted = 1;
    GoLeft(f.pos);
    DoorPrintPlain(text);
    PrintRun(' ', f.max - int(text.size()));
  } else {
    text = f.buffer;
    DoorPrintPlain(f.buffer.view().substr(std::size_t(f.pos)));
    PrintRun(' ', f.max - f.len());
  }
  DoorNewLine();
}

}  // namespace

void DoorInputField(pc::String& text, pc::u8 max_length, pc::u8 start_empty, pc::u8 upper_case,
                    pc::u8 fill) {
  // A field of no cells cannot hold the cursor; treat it as one cell.
  Field f{max_length == 0 ? 1 : max_length, fill, upper_case != 0};
  DoorState.InputAborted = 0;
  if (start_empty) text.clear();
  if (int(text.size()) > f.max) text.Resize(std::size_t(f.max));
  DrawStart(text, f.max, fill);
  f.buffer = text;
  f.pos = f.len();

  for (;;) {
    pc::u8 key = DoorReadKey();
    const bool extended = DoorKeyWasExtended();
    if (extended && !IsEditingKey(key)) continue;
    if (!extended && (key == kKeyEnter || key == kKeyEsc)) return Finish(text, f, key == kKeyEsc);
    if (IsControlKey(key, extended)) ControlKey(f, key);
    else TypeChar(f, key);
  }
}
