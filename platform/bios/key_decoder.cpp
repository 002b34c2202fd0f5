// Terminal key sequences turned into the BIOS keystrokes a PC would give.
#include "key_decoder.h"

#include <array>
#include <cstring>

#include "video.h"

namespace pc {
namespace {

// ---- what each key gives through int 16h ----------------------------------

// The keys that come as sequences.
enum SpecialKey {
  kHome, kUp, kPgUp, kLeft, kRight, kEnd, kDown, kPgDn, kIns, kDel,
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
};

// Scan codes with Shift, Ctrl or Alt held (the BIOS tests Alt first, then
// Ctrl, then Shift). 00h: the BIOS call 00h reports no such keystroke (the
// enhanced keyboard's extra combinations), so the key is dropped.
struct SpecialScans {
  u8 plain, shift, ctrl, alt;
};
constexpr SpecialScans kSpecialScans[] = {
    //          plain shift ctrl  alt
    /* Home  */ {0x47, 0x47, 0x77, 0x00},
    /* Up    */ {0x48, 0x48, 0x00, 0x00},
    /* PgUp  */ {0x49, 0x49, 0x84, 0x00},
    /* Left  */ {0x4B, 0x4B, 0x73, 0x00},
    /* Right */ {0x4D, 0x4D, 0x74, 0x00},
    /* End   */ {0x4F, 0x4F, 0x75, 0x00},
    /* Down  */ {0x50, 0x50, 0x00, 0x00},
    /* PgDn  */ {0x51, 0x51, 0x76, 0x00},
    /* Ins   */ {0x52, 0x52, 0x00, 0x00},
    /* Del   */ {0x53, 0x53, 0x00, 0x00},
    /* F1    */ {0x3B, 0x54, 0x5E, 0x68},
    /* F2    */ {0x3C, 0x55, 0x5F, 0x69},
    /* F3    */ {0x3D, 0x56, 0x60, 0x6A},
    /* F4    */ {0x3E, 0x57, 0x61, 0x6B},
    /* F5    */ {0x3F, 0x58, 0x62, 0x6C},
    /* F6    */ {0x40, 0x59, 0x63, 0x6D},
    /* F7    */ {0x41, 0x5A, 0x64, 0x6E},
    /* F8    */ {0x42, 0x5B, 0x65, 0x6F},
    /* F9    */ {0x43, 0x5C, 0x66, 0x70},
    /* F10   */ {0x44, 0x5D, 0x67, 0x71},
    /* F11   */ {0x85, 0x87, 0x89, 0x8B},
    /* F12   */ {0x86, 0x88, 0x8A, 0x8C},
};

// The US layout: each key's scan code with its plain and shifted character.
struct LayoutKey {
  u8 scan;
  char plain, shifted;
};
constexpr LayoutKey kUsLayout[] = {
    {0x02, '1', '!'}, {0x03, '2', '@'}, {0x04, '3', '#'}, {0x05, '4', '$'},
    {0x06, '5', '%'}, {0x07, '6', '^'}, {0x08, '7', '&'}, {0x09, '8', '*'},
    {0x0A, '9', '('}, {0x0B, '0', ')'}, {0x0C, '-', '_'}, {0x0D, '=', '+'},
    {0x10, 'q', 'Q'}, {0x11, 'w', 'W'}, {0x12, 'e', 'E'}, {0x13, 'r', 'R'},
    {0x14, 't', 'T'}, {0x15, 'y', 'Y'}, {0x16, 'u', 'U'}, {0x17, 'i', 'I'},
    {0x18, 'o', 'O'}, {0x19, 'p', 'P'}, {0x1A, '[', '{'}, {0x1B, ']', '}'},
    {0x1E, 'a', 'A'}, {0x1F, 's', 'S'}, {0x20, 'd', 'D'}, {0x21, 'f', 'F'},
    {0x22, 'g', 'G'}, {0x23, 'h', 'H'}, {0x24, 'j', 'J'}, {0x25, 'k', 'K'},
    {0x26, 'l', 'L'}, {0x27, ';', ':'}, {0x28, '\'', '"'}, {0x29, '`', '~'},
    {0x2B, '\\', '|'},
    {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'}, {0x2F, 'v', 'V'},
    {0x30, 'b', 'B'}, {0x31, 'n', 'N'}, {0x32, 'm', 'M'}, {0x33, ',', '<'},
    {0x34, '.', '>'}, {0x35, '/', '?'},
    {0x39, ' ', ' '},
};

constexpr KeyStroke kEnter{0x0D, 0x1C, 0};
constexpr KeyStroke kBackspace{0x08, 0x0E, 0};
constexpr KeyStroke kTab{0x09, 0x0F, 0};
constexpr KeyStroke kEscKey{0x1B, 0x01, 0};

// Every ASCII byte as the keystroke that types it.
constexpr std::array<KeyStroke, 128> MakeAsciiKeys() {
  std::array<KeyStroke, 128> t{};
  for (const LayoutKey& k : kUsLayout) {
    t[u8(k.plain)] = KeyStroke{u8(k.plain), k.scan, 0};
    if (k.shifted != k.plain) t[u8(k.shifted)] = KeyStroke{u8(k.shifted), k.scan, kShiftLeftFlag};
  }
  // Ctrl with a letter gives the letter's control code on the letter's key.
  for (int c = 1; c <= 26; ++c) t[c] = KeyStroke{u8(c), t['a' + c - 1].scan, kCtrlFlag};
  t[0x00] = KeyStroke{0x00, 0x03, kCtrlFlag};  // Ctrl-2 (Ctrl-@, Ctrl-Space)
  t[0x1C] = KeyStroke{0x1C, 0x2B, kCtrlFlag};  // Ctrl-backslash
  t[0x1D] = KeyStroke{0x1D, 0x1B, kCtrlFlag};  // Ctrl-]
  t[0x1E] = KeyStroke{0x1E, 0x07, kCtrlFlag};  // Ctrl-6
  t[0x1F] = KeyStroke{0x1F, 0x0C, kCtrlFlag};  // Ctrl-minus
  // A terminal cannot tell Ctrl-H, Ctrl-I and Ctrl-M from the keys that
  // send the same bytes; the keys are what a sysop means. Terminals send
  // DEL or BS for Backspace, CR or LF for Enter.
  t[0x08] = kBackspace;
  t[0x7F] = kBackspace;
  t[0x09] = kTab;
  t[0x0A] = kEnter;
  t[0x0D] = kEnter;
  t[0x1B] = kEscKey;
  return t;
}
constexpr std::array<KeyStroke, 128> kAsciiKeys = MakeAsciiKeys();

// ESC [ n ~ (VT220 style, also rxvt and the Linux console).
struct TildeKey {
  int code;
  SpecialKey key;
  u8 shift;
};
constexpr TildeKey kTildeKeys[] = {
    {1, kHome, 0}, {2, kIns, 0}, {3, kDel, 0}, {4, kEnd, 0},
    {5, kPgUp, 0}, {6, kPgDn, 0}, {7, kHome, 0}, {8, kEnd, 0},
    {11, kF1, 0}, {12, kF2, 0}, {13, kF3, 0}, {14, kF4, 0}, {15, kF5, 0},
    {17, kF6, 0}, {18, kF7, 0}, {19, kF8, 0}, {20, kF9, 0}, {21, kF10, 0},
    {23, kF11, 0}, {24, kF12, 0},
    // F13..F20 of rxvt and the Linux console are Shift-F3..Shift-F10.
    {25, kF3, kShiftLeftFlag}, {26, kF4, kShiftLeftFlag},
    {28, kF5, kShiftLeftFlag}, {29, kF6, kShiftLeftFlag},
    {31, kF7, kShiftLeftFlag}, {32, kF8, kShiftLeftFlag},
    {33, kF9, kShiftLeftFlag}, {34, kF10, kShiftLeftFlag},
};

// Final letters of ESC [ 1;m X and ESC O X.
int LetterKey(u8 f) {
  switch (f) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'P': return kF1;
    case 'Q': return kF2;
    case 'R': return kF3;
    case 'S': return kF4;
    default: return -1;
  }
}

// rxvt's modified arrows: ESC [ a..d with Shift, ESC O a..d with Ctrl.
int RxvtArrow(u8 f) {
  switch (f) {
    case 'a': return kUp;
    case 'b': return kDown;
    case 'c': return kRight;
    case 'd': return kLeft;
    default: return -1;
  }
}

// The numeric keypad in application mode (ESC O p..y and friends), as the
// keypad's own keys with Num Lock on.
bool KeypadKey(u8 f, KeyStroke& k) {
  static constexpr struct {
    u8 final_byte;
    KeyStroke key;
  } kKeypad[] = {
      {'M', kEnter},
      {'j', {'*', 0x37, 0}}, {'k', {'+', 0x4E, 0}}, {'l', {',', 0x33, 0}},
      {'m', {'-', 0x4A, 0}}, {'n', {'.', 0x53, 0}}, {'o', {'/', 0x35, 0}},
      {'p', {'0', 0x52, 0}}, {'q', {'1', 0x4F, 0}}, {'r', {'2', 0x50, 0}},
      {'s', {'3', 0x51, 0}}, {'t', {'4', 0x4B, 0}}, {'u', {'5', 0x4C, 0}},
      {'v', {'6', 0x4D, 0}}, {'w', {'7', 0x47, 0}}, {'x', {'8', 0x48, 0}},
      {'y', {'9', 0x49, 0}}, {'X', {'=', 0x0D, 0}},
  };
  for (const auto& e : kKeypad) {
    if (e.final_byte == f) {
      k = e.key;
      return true;
    }
  }
  return false;
}

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
bool XtermModifiers(int m, u8& mods) {
  if (m < 1 || m > 16) return false;
  int bits = m - 1;
  mods = 0;
  if (bits & 1) mods |= kShiftLeftFlag;
  if (bits & (2 | 8)) mods |= kAltFlag;
  if (bits & 4) mods |= kCtrlFlag;
  return true;
}

bool IsLetterScan(u8 s) {
  return (s >= 0x10 && s <= 0x19) || (s >= 0x1E && s <= 0x26) || (s >= 0x2C && s <= 0x32);
}

// The code page 437 byte for a Unicode character, 0 when it has none.
// Looked up through the table the screen draws with, so what the sysop
// types is what he sees.
u8 Cp437FromUnicode(u32 cp) {
  char utf8[5] = {};
  if (cp < 0x800) {
    utf8[0] = char(0xC0 | (cp >> 6));
    utf8[1] = char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    utf8[0] = char(0xE0 | (cp >> 12));
    utf8[1] = char(0x80 | ((cp >> 6) & 0x3F));
    utf8[2] = char(0x80 | (cp & 0x3F));
  } else {
    return 0;  // nothing in code page 437 lies beyond the first plane
  }
  for (int c = 0x80; c <= 0xFF; ++c) {
    if (std::strcmp(Cp437ToUtf8(u8(c)), utf8) == 0) return u8(c);
  }
  return 0;
}

}  // namespace

// ---- the decoder ----------------------------------------------------------

void KeyDecoder::Reset() { *this = KeyDecoder(); }

KeyStroke KeyDecoder::TakeKey() {
  KeyStroke k = out_.front();
  out_.pop_front();
  return k;
}

void KeyDecoder::Feed(std::string_view bytes) {
  for (char c : bytes) Feed(u8(c));
}

void KeyDecoder::Feed(u8 b) {
  // CR LF (a script's line end) is one Enter; LF alone is Enter too.
  bool lf_after_cr = after_cr_ && b == 0x0A;
  after_cr_ = false;
  if (lf_after_cr) return;
  switch (state_) {
    case State::kGround: Ground(b); break;
    case State::kEsc: AfterEsc(b); break;
    case State::kCsi:
    case State::kCsiBracket: InCsi(b); break;
    case State::kSs3: InSs3(b); break;
    case State::kUtf8: InUtf8(b); break;
  }
}

void KeyDecoder::Begin(State s) {
  state_ = s;
  param_len_ = 0;
  bad_ = false;
}

void KeyDecoder::Emit(const KeyStroke& k) { out_.push_back(k); }

void KeyDecoder::EmitEsc() { Emit(kEscKey); }

void KeyDecoder::Ground(u8 b) {
  if (b == 0x1B) {
    Begin(State::kEsc);
    alt_ = false;
    esc_pending_ = false;
  } else if (b < 0x80) {
    Emit(kAsciiKeys[b]);
    if (b == 0x0D) after_cr_ = true;
  } else {
    // A UTF-8 lead byte; anything else above 7Fh is not a character.
    alt_ = false;
    if (b >= 0xC2 && b <= 0xDF) {
      utf8_len_ = 2;
      code_point_ = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      utf8_len_ = 3;
      code_point_ = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      utf8_len_ = 4;
      code_point_ = b & 0x07;
    } else {
      return;
    }
    utf8_left_ = utf8_len_ - 1;
    state_ = State::kUtf8;
  }
}

void KeyDecoder::InUtf8(u8 b) {
  if ((b & 0xC0) != 0x80) {
    // Cut short: the partial character is dropped, the byte starts afresh.
    state_ = State::kGround;
    Ground(b);
    return;
  }
  code_point_ = (code_point_ << 6) | (b & 0x3F);
  if (--utf8_left_ > 0) return;
  state_ = State::kGround;
  static constexpr u32 kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code_point_ < kShortest[utf8_len_]) return;  // overlong form
  u8 c = Cp437FromUnicode(code_point_);
  // Alt with a typed character other than ASCII gives nothing on a PC.
  if (c != 0 && !alt_) Emit(KeyStroke{c, 0x00, 0});
  alt_ = false;
}

void KeyDecoder::AfterEsc(u8 b) {
  if (b == 0x1B) {
    // ESC ESC: the first may be Alt on the key that the second starts.
    if (esc_pending_) EmitEsc();
    esc_pending_ = true;
    return;
  }
  if (b == '[' || b == 'O') {
    alt_ = esc_pending_;
    esc_pending_ = false;
    Begin(b == '[' ? State::kCsi : State::kSs3);
    return;
  }
  if (esc_pending_) EmitEsc();
  esc_pending_ = false;
  if (b >= 0x80) {
    Ground(b);
    alt_ = true;  // the character is dropped when complete
    return;
  }
  state_ = State::kGround;
  // Alt with Enter, Tab, Backspace or a Ctrl key gives nothing through the
  // BIOS call 00h.
  if (b >= 0x20 && b < 0x7F) EmitAltChar(b);
}

void KeyDecoder::EmitAltChar(u8 c) {
  KeyStroke k = kAsciiKeys[c];
  u8 mods = u8(kAltFlag | k.shift);
  if (IsLetterScan(k.scan)) {
    Emit(KeyStroke{0x00, k.scan, mods});
  } else if (k.scan >= 0x02 && k.scan <= 0x0D) {
    Emit(KeyStroke{0x00, u8(k.scan + 0x76), mods});  // Alt-1..Alt-= : 78h..83h
  } else if (c == ' ') {
    Emit(KeyStroke{' ', 0x39, kAltFlag});
  }
  // Alt with punctuation is an enhanced-keyboard code: dropped.
}

void KeyDecoder::EmitSpecial(int key, u8 mods) {
  const SpecialScans& s = kSpecialScans[key];
  u8 scan = (mods & kAltFlag) ? s.alt : (mods & kCtrlFlag) ? s.ctrl : (mods & (kShiftLeftFlag | kShiftRightFlag)) ? s.shift : s.plain;
  if (scan != 0) Emit(KeyStroke{0x00, scan, mods});
}

void KeyDecoder::InCsi(u8 b) {
  if (b == 0x1B) {
    Begin(State::kEsc);  // the open sequence is abandoned
    alt_ = false;
    esc_pending_ = false;
    return;
  }
  if (b < 0x20 || b >= 0x7F) {
    // A control or a byte above 7Fh cannot be part of a sequence: the
    // sequence so far is dropped and the byte taken on its own.
    state_ = State::kGround;
    Ground(b);
    return;
  }
  if (state_ == State::kCsiBracket) {
    // The Linux console's F1..F5: ESC [ [ A..E.
    if (b >= 0x40) {
      state_ = State::kGround;
      if (!bad_ && b >= 'A' && b <= 'E') EmitSpecial(kF1 + (b - 'A'), alt_ ? kAltFlag : 0);
    } else {
      bad_ = true;
    }
    return;
  }
  if (b == '[' && param_len_ == 0 && !bad_) {
    state_ = State::kCsiBracket;
    return;
  }
  if (b >= 0x30 && b <= 0x3F) {
    if (param_len_ < kMaxParams) {
      params_[param_len_++] = char(b);
    } else {
      bad_ = true;
    }
    return;
  }
  if (b == '$' && param_len_ > 0) {
    FinishCsi(b);  // rxvt ends its shifted keys with '$'
    return;
  }
  if (b < 0x40) {
    bad_ = true;  // an intermediate byte: no key sends one
    return;
  }
  FinishCsi(b);
}

bool KeyDecoder::ParseParams(int* p, int& n) const {
  n = 0;
  if (param_len_ == 0) return true;
  int value = 0;
  bool any = false;
  for (std::size_t i = 0; i <= param_len_; ++i) {
    char c = i < param_len_ ? params_[i] : ';';
    if (c >= '0' && c <= '9') {
      if (value < 10000) value = value * 10 + (c - '0');
      any = true;
    } else if (c == ';') {
      if (n == 2) return false;
      p[n++] = any ? value : 1;
      value = 0;
      any = false;
    } else {
      return false;  // private markers and sub-parameters: not a key
    }
  }
  return true;
}

void KeyDecoder::FinishCsi(u8 f) {
  state_ = State::kGround;
  int p[2] = {1, 1};
  int n = 0;
  if (bad_ || !ParseParams(p, n)) return;
  u8 alt = alt_ ? kAltFlag : 0;
  u8 mods = 0;
  if (f == '~' || f == '$' || f == '^' || f == '@') {
    if (n == 0 || (n == 2 && f != '~')) return;
    if (n == 2 && !XtermModifiers(p[1], mods)) return;
    if (f == '$') mods = kShiftLeftFlag;
    if (f == '^') mods = kCtrlFlag;
    if (f == '@') mods = kCtrlFlag | kShiftLeftFlag;
    for (const TildeKey& t : kTildeKeys) {
      if (t.code == p[0]) {
        EmitSpecial(t.key, u8(mods | t.shift | alt));
        return;
      }
    }
    return;
  }
  if (int key = LetterKey(f); key >= 0) {
    if (n > 0 && p[0] != 1) return;
    if (n == 2 && !XtermModifiers(p[1], mods)) return;
    EmitSpecial(key, u8(mods | alt));
    return;
  }
  if (int key = RxvtArrow(f); key >= 0 && n == 0) {
    EmitSpecial(key, u8(kShiftLeftFlag | alt));
    return;
  }
  if (f == 'Z' && n == 0 && !alt) {
    Emit(KeyStroke{0x00, 0x0F, kShiftLeftFlag});  // Shift-Tab
    return;
  }
  // Anything else (focus reports, paste brackets, answers to queries) is
  // not a key and is dropped whole.
}

void KeyDecoder::InSs3(u8 b) {
  if (b == 0x1B || b < 0x20 || b >= 0x7F) {
    InCsi(b);  // abandoned the same way as a CSI sequence
    return;
  }
  if ((b >= '0' && b <= '9') || b == ';') {
    if (param_len_ < kMaxParams) {
      params_[param_len_++] = char(b);
    } else {
      bad_ = true;
    }
    return;
  }
  state_ = State::kGround;
  int p[2] = {1, 1};
  int n = 0;
  if (bad_ || !ParseParams(p, n)) return;
  // Older xterms put the modifier alone: ESC O 2 P is Shift-F1.
  int m = n == 1 ? p[0] : n == 2 && p[0] == 1 ? p[1] : n == 0 ? 1 : -1;
  u8 mods = 0;
  if (!XtermModifiers(m, mods)) return;
  if (alt_) mods |= kAltFlag;
  if (int key = LetterKey(b); key >= 0) {
    EmitSpecial(key, mods);
  } else if (int arrow = RxvtArrow(b); arrow >= 0 && n == 0) {
    EmitSpecial(arrow, u8(mods | kCtrlFlag));
  } else if (KeyStroke k; n == 0 && !alt_ && KeypadKey(b, k)) {
    Emit(k);
  }
}

void KeyDecoder::Pause() {
  after_cr_ = false;
  switch (state_) {
    case State::kGround: break;
    case State::kEsc:
      EmitEsc();
      if (esc_pending_) EmitEsc();
      break;
    case State::kSs3:
      // ESC O with nothing after it was Alt-Shift-O.
      if (param_len_ == 0 && !bad_ && !alt_) EmitAltChar('O');
      break;
    case State::kCsi:         // Alt-[ has no code for the BIOS call 00h
    case State::kCsiBracket:
    case State::kUtf8: break;
  }
  state_ = State::kGround;
  alt_ = false;
  esc_pending_ = false;
  param_len_ = 0;
  bad_ = false;
}

}  // namespace pc
