// The inputs the emulator benchmark feeds: a long stream of text and
// sequences mixed as on a board's screens, a set of art files drawn the way
// the DOS-era art editors saved them, and a picture in 24-bit colour
// sequences. All come from fixed seeds, so every run sees the same bytes
// and nothing has to be shipped but this generator.
#pragma once
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bench {

// xorshift64: the same bytes on every run.
struct Rng {
  std::uint64_t s;
  explicit Rng(std::uint64_t seed = 0x9E3779B97F4A7C15ull) : s(seed ? seed : 1) {}
  std::uint32_t Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return std::uint32_t(s >> 32);
  }
  int Below(int n) { return int(Next() % std::uint32_t(n)); }
};

inline void AppendNumber(std::string& s, int n) { s += std::to_string(n); }

// ---- The stream: about a fifth of its bytes in cursor, erase and colour
// sequences, the rest text runs and line ends.

// Printable bytes: ASCII, and the upper half from A0h on (box drawing,
// blocks, Greek), which both sides take as single glyphs.
inline char TextByte(Rng& r) {
  if (r.Below(8) == 0) return char(0xA0 + r.Below(0x5F));
  return char(0x20 + r.Below(0x5F));
}

// The kinds of sequence in the stream, weighted like a board screen's:
// mostly colour, then cursor moves, line erases now and then, and a screen
// erase about once per two kilobytes.
enum Kind { kColour, kMove, kGoto, kSaveRestore, kEraseLine, kEraseScreen };
struct Weighted {
  Kind kind;
  int weight;  // per 1000 sequences
};
constexpr Weighted kMix[] = {
    {kColour, 600}, {kMove, 200}, {kGoto, 50}, {kSaveRestore, 20}, {kEraseLine, 115}, {kEraseScreen, 15},
};

inline Kind PickKind(Rng& r) {
  int n = r.Below(1000);
  for (const Weighted& w : kMix) {
    if (n < w.weight) return w.kind;
    n -= w.weight;
  }
  return kColour;
}

inline void AppendSequence(std::string& s, Rng& r) {
  s += "\033[";
  switch (PickKind(r)) {
    case kColour: {
      int n = 1 + r.Below(3);
      for (int i = 0; i < n; ++i) {
        if (i) s += ';';
        switch (r.Below(4)) {
          case 0: AppendNumber(s, r.Below(2) ? 0 : 1); break;
          case 1: AppendNumber(s, 40 + r.Below(8)); break;
          default: AppendNumber(s, 30 + r.Below(8)); break;
        }
      }
      s += 'm';
      break;
    }
    case kMove:
      AppendNumber(s, 1 + r.Below(10));
      s += "ABCCCD"[r.Below(6)];  // forward moves stand in for spaces
      break;
    case kGoto:
      AppendNumber(s, 1 + r.Below(25));
      s += ';';
      AppendNumber(s, 1 + r.Below(80));
      s += 'H';
      break;
    case kSaveRestore: s += r.Below(2) ? "s" : "u"; break;
    case kEraseLine: s += r.Below(2) ? "K" : (r.Below(2) ? "0K" : "1K"); break;
    case kEraseScreen: s += r.Below(4) ? "2J" : (r.Below(2) ? "J" : (r.Below(2) ? "0J" : "1J")); break;
  }
}

inline std::string Stream(std::size_t bytes) {
  Rng r;
  std::string s;
  s.reserve(bytes + 64);
  std::size_t seq_bytes = 0;
  while (s.size() < bytes) {
    if (seq_bytes * 5 < s.size()) {  // sequence bytes near a fifth
      std::size_t before = s.size();
      AppendSequence(s, r);
      seq_bytes += s.size() - before;
    } else {
      int run = 4 + r.Below(40);
      for (int i = 0; i < run; ++i) s += TextByte(r);
      if (r.Below(3) == 0) s += "\r\n";
    }
  }
  s.resize(bytes);
  return s;
}

// ---- Art: an 80-column picture of shaded blocks and text in the PC's
// sixteen colours, saved as the art editors of the day saved it.

// How an editor wrote a picture down.
struct Editor {
  const char* name;
  bool forward_spaces;  // runs of blanks on black as ESC[nC
  bool wrap_full_rows;  // no CR LF after a row of 80 cells: the wrap does it
  bool full_sgr;        // every change as ESC[0;...m rather than what changed
  bool placed_rows;     // rows put with ESC[row;1H (screens drawn in place)
  int text_share;       // per 100 rows, rows of plain words
  int shading;          // per 100 cells, a colour changed for shading
};
// Shading is what makes drawn art dense: in hand-drawn files seven bytes in
// ten are colour sequences, one per two or three glyphs.
constexpr Editor kEditors[] = {
    {"block", false, false, true, false, 10, 25},   {"forward", true, false, false, false, 10, 30},
    {"wrapped", true, true, false, false, 10, 30},  {"menu", false, false, false, false, 60, 15},
    {"placed", true, false, true, true, 20, 30},    {"dense", false, true, false, false, 0, 45},
};
constexpr int kArtFiles = 36;

struct Cell {
  unsigned char glyph;
  std::uint8_t attr;  // PC attribute: fg 0-3, bg 4-6, blink 7
};

// ANSI colour numbers of PC colours (the map is its own inverse).
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The shortest SGR an editor writes for a change of attribute.
inline void AppendSgr(std::string& s, std::uint8_t from, std::uint8_t to, bool full) {
  const bool bold_off = (from & 0x08) && !(to & 0x08), blink_off = (from & 0x80) && !(to & 0x80);
  std::string p;
  auto add = [&p](int n) {
    if (!p.empty()) p += ';';
    p += std::to_string(n);
  };
  if (full || bold_off || blink_off) {
    add(0);
    if (to & 0x08) add(1);
    if (to & 0x80) add(5);
    if ((to & 0x07) != 7) add(30 + kAnsiOfPc[to & 7]);
    if ((to & 0x70) != 0) add(40 + kAnsiOfPc[(to >> 4) & 7]);
  } else {
    if ((to & 0x08) && !(from & 0x08)) add(1);
    if ((to & 0x80) && !(from & 0x80)) add(5);
    if ((to & 0x07) != (from & 0x07)) add(30 + kAnsiOfPc[to & 7]);
    if ((to & 0x70) != (from & 0x70)) add(40 + kAnsiOfPc[(to >> 4) & 7]);
  }
  s += "\033[" + p + "m";
}

// A smooth field over the picture, from a few waves with seeded
// directions: neighbouring cells share shades and colours, as drawn art does.
struct Field {
  double fx[3], fy[3], ph[3];
  explicit Field(Rng& r) {
    for (int i = 0; i < 3; ++i) {
      fx[i] = (1 + r.Below(9)) / 40.0;
      fy[i] = (1 + r.Below(9)) / 15.0;
      ph[i] = r.Below(628) / 100.0;
    }
  }
  double At(int x, int y) const {
    double v = 0;
    for (int i = 0; i < 3; ++i) v += std::sin(fx[i] * x + fy[i] * y + ph[i]);
    return (v + 3) / 6;  // 0..1
  }
};

inline std::vector<Cell> DrawPicture(Rng& r, const Editor& e, int rows) {
  static constexpr unsigned char kShades[] = {' ', 0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDF, 0xDD, 0xDE};
  Field shade(r), colour(r);
  std::uint8_t palette[6];
  for (std::uint8_t& a : palette) a = std::uint8_t(r.Below(16) | (r.Below(2) == 0 ? r.Below(8) << 4 : 0));
  std::vector<Cell> cells(std::size_t(80 * rows), Cell{' ', 0x07});
  for (int y = 0; y < rows; ++y) {
    Cell* row = &cells[std::size_t(80 * y)];
    if (r.Below(100) < e.text_share) {  // words, with a box edge either side
      const std::uint8_t attr = std::uint8_t(r.Below(2) ? 0x0F : 0x03 + r.Below(5));
      row[0] = row[79] = Cell{0xB3, 0x01};
      for (int x = 2 + r.Below(10); x < 70;) {
        for (int n = 2 + r.Below(8); n > 0 && x < 76; --n) row[x++] = Cell{(unsigned char)('a' + r.Below(26)), attr};
        x += 1 + r.Below(2);
      }
      continue;
    }
    const int width = e.wrap_full_rows ? 80 : 40 + r.Below(41);  // blank tails are left off
    for (int x = 0; x < width; ++x) {
      const double v = shade.At(x, y);
      const int level = int(v * 9.99) % 9;
      int tone = int(colour.At(x, y) * 3.99);
      if (r.Below(100) < e.shading) tone += 1 + r.Below(2);  // the shade's second colour
      const std::uint8_t attr = palette[tone];
      row[x] = Cell{kShades[level], level == 0 ? std::uint8_t(attr & 0x70) : attr};
    }
  }
  return cells;
}

// A SAUCE record, as art files end: its mark, title, author, group, date,
// and binary sizes.
inline void AppendSauce(std::string& s, Rng& r, int rows) {
  s += "\x1A" "SAUCE00";
  auto field = [&s, &r](std::size_t n) {
    std::string f;
    for (std::size_t i = r.Below(int(n)); i > 0; --i) f += char('A' + r.Below(26));
    f.resize(n, ' ');
    s += f;
  };
  field(35);
  field(20);
  field(20);
  s += "19960" + std::to_string(1 + r.Below(9)) + std::to_string(10 + r.Below(18));
  const std::uint32_t size = std::uint32_t(s.size());
  for (int i = 0; i < 4; ++i) s += char((size >> (8 * i)) & 0x7F);  // 80h-9Fh are C1 controls to libvterm
  s += "\x01\x01" "\x50\x00" + std::string(1, char(rows & 0x7F)) + std::string(1, '\0');
  s.append(4 + 1 + 1, '\0');
  s.append(22, '\0');
}

inline std::string EncodeArt(Rng& r, const Editor& e, const std::vector<Cell>& cells, int rows) {
  std::string s = r.Below(2) ? "\033[0m\033[2J" : "\033[40m\033[2J\033[0;1m";
  std::uint8_t attr = r.Below(2) ? 0x07 : 0x0F;
  s += attr == 0x07 ? "\033[0m" : "\033[0;1m";
  for (int y = 0; y < rows; ++y) {
    const Cell* row = &cells[std::size_t(80 * y)];
    int end = 80;
    while (end > 0 && row[end - 1].glyph == ' ' && (row[end - 1].attr & 0x70) == 0) --end;
    if (e.placed_rows) s += "\033[" + std::to_string(y % 25 + 1) + ";1H";
    for (int x = 0; x < end;) {
      const Cell c = row[x];
      if (e.forward_spaces && c.glyph == ' ' && (c.attr & 0x70) == 0 && (attr & 0x70) == 0) {
        int n = 1;
        while (x + n < end && row[x + n].glyph == ' ' && (row[x + n].attr & 0x70) == 0) ++n;
        if (n > 1) {
          s += "\033[" + std::to_string(n) + "C";
          x += n;
          continue;
        }
      }
      // A blank shows only its background: no change of foreground for it.
      const bool same = c.attr == attr || (c.glyph == ' ' && (c.attr & 0x70) == (attr & 0x70));
      if (!same) {
        AppendSgr(s, attr, c.attr, e.full_sgr);
        attr = c.attr;
      }
      s += char(c.glyph);
      ++x;
    }
    if (!(e.wrap_full_rows && end == 80) && !e.placed_rows) s += "\r\n";
  }
  s += "\033[0m";
  AppendSauce(s, r, rows);
  return s;
}

struct ArtFile {
  std::string name;
  std::string bytes;
};

inline std::vector<ArtFile> ArtSet() {
  std::vector<ArtFile> files;
  for (int i = 0; i < kArtFiles; ++i) {
    Rng r(0xA27 + 7919ull * std::uint64_t(i));
    const Editor& e = kEditors[std::size_t(i) % std::size(kEditors)];
    const int rows = 25 + r.Below(150);
    const std::vector<Cell> cells = DrawPicture(r, e, rows);
    files.push_back({std::string(e.name) + "-" + std::to_string(i / int(std::size(kEditors)) + 1),
                     EncodeArt(r, e, cells, rows)});
  }
  return files;
}

// ---- Art drawn by hand: every .ans file under `dir`, in name order;
// none when the directory is not there.
inline constexpr const char* kDrawnArtDir = "/usr/share/doc/ansilove/examples";

inline std::vector<ArtFile> ArtFiles(const std::string& dir) {
  std::vector<ArtFile> files;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::string lower = name;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (!it->is_regular_file() || !lower.ends_with(".ans")) continue;
    std::ifstream in(it->path(), std::ios::binary);
    files.push_back({name, std::string(std::istreambuf_iterator<char>(in), {})});
  }
  std::sort(files.begin(), files.end(), [](const ArtFile& a, const ArtFile& b) { return a.name < b.name; });
  return files;
}

// ---- 24-bit colour: a picture of upper-half blocks, each cell giving its
// top colour as foreground and its bottom one as background, as image
// converters write them; every fourth row with both in one sequence.
inline std::string TrueColour(int rows) {
  std::string s = "\033[0m\033[2J";
  auto rgb = [](int x, int y, int k) {
    return int(127.5 + 127.5 * std::sin(x / 9.0 + y / (5.0 + k) + 2.1 * k)) & 0xFF;
  };
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < 80; ++x) {
      const int top = 2 * y, bottom = 2 * y + 1;
      const std::string fg = std::to_string(rgb(x, top, 0)) + ";" + std::to_string(rgb(x, top, 1)) + ";" +
                             std::to_string(rgb(x, top, 2));
      const std::string bg = std::to_string(rgb(x, bottom, 0)) + ";" + std::to_string(rgb(x, bottom, 1)) + ";" +
                             std::to_string(rgb(x, bottom, 2));
      if (y % 4 == 3) {
        s += "\033[38;2;" + fg + ";48;2;" + bg + "m";
      } else {
        s += "\033[38;2;" + fg + "m\033[48;2;" + bg + "m";
      }
      s += '\xDF';
    }
    s += "\033[0m\r\n";
  }
  return s;
}

}  // namespace bench
