// quillon-dropfile: creates, shows and edits the board files the door reads
// (PCEDOOR.DA<n>, EXPRESS.CF<n>, CONFER.CFG, BBS.DAT) from a text form of
// one Field=value per line, so a sysop can prepare a caller by hand.
//
//   quillon-dropfile show   FILE [--kind K] [--record N]
//   quillon-dropfile create FILE [--kind K] [--record N] [--from TEXT|-] [Field=value...]
//   quillon-dropfile edit   FILE [--kind K] [--record N] [--from TEXT|-] [Field=value...]
//
// Strings are code page 437 bytes; in the text form a byte outside printable
// ASCII, and the backslash itself, is written \xNN.
#include <algorithm>
#include <cctype>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "door/drop_files.h"
#include "term/board_records.h"

namespace {

// One type of board record, from which Show and Apply do their work: `size` is its length in
// bytes, which with --record also gives its place in the file, and `fields` returns its named
// fields.
struct Kind {
  const char* name;
  const char* title;
  std::size_t size;
  std::span<const FieldDef> (*fields)();
};

// The order matters: KindFromFileName and main pick entries by index, so a new kind goes at the
// end. The lookups return pointers into this table, and main compares them by address.
const Kind kKinds[] = {
    {"user", "UserRecord", UserRecordData::kSize, UserRecordFields},
    {"config", "BoardConfig", BoardConfigData::kSize, BoardConfigFields},
    {"conference", "ConferenceRecord", ConferenceRecordData::kSize, ConferenceRecordFields},
    {"stats", "BoardStats", BoardStatsData::kSize, BoardStatsFields},
};

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return s;
}

const Kind* KindByName(const std::string& n) {
  for (const Kind& k : kKinds)
    if (n == k.name) return &k;
  return nullptr;
}

// The kind a board file's name says it is.
const Kind* KindFromFileName(const std::string& path) {
  // With no slash in the path find_last_of gives npos, and npos + 1 wraps to 0, so the whole path
  // is the name. Upper lets "pcedoor.da3" match too.
  std::string base = Upper(path.substr(path.find_last_of("/\\") + 1));
  if (base.rfind("PCEDOOR.DA", 0) == 0) return &kKinds[0];
  if (base.rfind("EXPRESS.CF", 0) == 0) return &kKinds[1];
  if (base == "CONFER.CFG") return &kKinds[2];
  if (base == "BBS.DAT") return &kKinds[3];
  return nullptr;
}

std::string EscapeText(const pc::String& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = s[i];
    // The backslash itself comes out as \x5C, so each backslash in the output starts an escape
    // that UnescapeText reads back. `c` is unsigned so that byte 0xE9 prints as the two digits E9.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(char(c));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

bool UnescapeText(const std::string& in, std::string& out, std::string& why) {
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\\') {
      out.push_back(in[i]);
      continue;
    }
    // `i` is at the backslash and the digits are at i + 2 and i + 3: \x41 becomes 'A'. Adding 3,
    // with the loop's own step, moves past all four characters.
    if (i + 3 < in.size() && (in[i + 1] == 'x' || in[i + 1] == 'X') && std::isxdigit((unsigned char)in[i + 2]) &&
        std::isxdigit((unsigned char)in[i + 3])) {
      out.push_back(char(std::stoi(in.substr(i + 2, 2), nullptr, 16)));
      i += 3;
    } else if (i + 1 < in.size() && in[i + 1] == '\\') {
      out.push_back('\\');
      ++i;
    } else {
      why = "a backslash must start \\xNN or \\\\";
      return false;
    }
  }
  return true;
}

// The bounds Apply accepts for a number. A flag takes the whole byte, 0 to 255, not just 0 and 1.
// Apply deals with strings before it calls this.
void Range(FieldType t, long long& lo, long long& hi) {
  switch (t) {
    case FieldType::Byte:
    case FieldType::Flag:
      lo = 0, hi = 255;
      break;
    case FieldType::U16:
      lo = 0, hi = 65535;
      break;
    case FieldType::I16:
      lo = -32768, hi = 32767;
      break;
    case FieldType::I32:
      lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
      break;
    case FieldType::String:
      lo = hi = 0;
      break;
  }
}

// The record's bytes as a text form.
std::string Show(const Kind& k, const std::vector<unsigned char>& bytes) {
  std::ostringstream out;
  BoardRecord<15211> view;  // the largest; only the kind's own fields are read
  std::memcpy(view.bytes.data(), bytes.data(), k.size);
  for (const FieldDef& f : k.fields()) {
    out << f.name << '=';
    if (f.type == FieldType::String)
      out << EscapeText(view.Str(f));
    else
      out << view.Num(f);
    out << '\n';
  }
  return out.str();
}

// All or nothing: the assignments go into a copy, each bad one is reported, and `bytes` changes
// only if none failed. They are applied in order, so a later value for the same field wins.
bool Apply(const Kind& k, std::vector<unsigned char>& bytes, const std::vector<std::string>& assignments) {
  BoardRecord<15211> work;
  std::memcpy(work.bytes.data(), bytes.data(), k.size);
  bool ok = true;
  for (const std::string& line : assignments) {
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) {
      std::cerr << "quillon-dropfile: \"" << line << "\" is not Field=value\n";
      ok = false;
      continue;
    }
    std::string name = line.substr(0, eq), value = line.substr(eq + 1);
    const FieldDef* field = nullptr;
    for (const FieldDef& f : k.fields())
      if (name == f.name) field = &f;
    if (!field) {
      std::cerr << "quillon-dropfile: " << k.title << " has no field " << name << "\n";
      ok = false;
      continue;
    }
    if (field->type == FieldType::String) {
      std::string text, why;
      // The length is checked after unescaping: \xE9 is four characters in the text but one byte
      // in the field.
      if (!UnescapeText(value, text, why)) {
        std::cerr << "quillon-dropfile: " << name << ": " << why << "\n";
        ok = false;
      } else if (text.size() > field->max) {
        std::cerr << "quillon-dropfile: " << name << ": " << text.size() << " characters, the field holds at most "
                  << int(field->max) << "\n";
        ok = false;
      } else {
        work.SetStr(*field, text);
      }
      continue;
    }
    long long lo, hi;
    Range(field->type, lo, hi);
    // strtoll sets errno on overflow but does not clear it on success, so an ERANGE left by an
    // earlier line would make this one fail.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(value.c_str(), &end, 10);
    // An empty value leaves `end` on the terminator and would pass as 0, so it is tested by
    // itself. "12x" stops at the x and is refused.
    if (value.empty() || *end != '\0' || errno == ERANGE || v < lo || v > hi) {
      std::cerr << "quillon-dropfile: " << name << ": \"" << value << "\" is not a number from " << lo << " to " << hi
                << "\n";
      ok = false;
      continue;
    }
    work.SetNum(*field, v);
  }
  if (ok) std::memcpy(bytes.data(), work.bytes.data(), k.size);
  return ok;
}

// Appends to `out`, so lines from --from and assignments on the command line keep the order they
// were given in, and Apply lets the later one win.
bool ReadLines(const std::string& from, std::vector<std::string>& out) {
  std::ifstream file;
  std::istream* in = &std::cin;
  if (from != "-") {
    file.open(from);
    if (!file) {
      std::cerr << "quillon-dropfile: cannot read " << from << ": " << std::strerror(errno) << "\n";
      return false;
    }
    in = &file;
  }
  std::string line;
  while (std::getline(*in, line)) {
    // Text with CR LF line ends leaves the CR here, where it would join a string value or make a
    // number fail.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    out.push_back(line);
  }
  return true;
}

// Exit status 2 is for a command line that cannot be used, 1 for a failure in reading, checking or
// writing.
int Usage() {
  std::cerr << "usage: quillon-dropfile show|create|edit FILE [--kind user|config|conference|stats] [--record N]\n"
               "                        [--from TEXTFILE|-] [Field=value...]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  std::string cmd = argv[1], path = argv[2];
  const Kind* kind = KindFromFileName(path);
  long record = 0;
  std::vector<std::string> assignments;
  for (int i = 3; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--kind" && i + 1 < argc) {
      kind = KindByName(argv[++i]);
      if (!kind) return Usage();
    } else if (a == "--record" && i + 1 < argc) {
      record = std::strtol(argv[++i], nullptr, 10);
      // Records count from 0. A negative number would turn into a huge offset in the cast to
      // size_t below.
      if (record < 0) return Usage();
    } else if (a == "--from" && i + 1 < argc) {
      if (!ReadLines(argv[++i], assignments)) return 1;
    } else if (a.rfind("--", 0) != 0) {
      assignments.push_back(a);
    } else {
      return Usage();
    }
  }
  if (!kind) {
    std::cerr << "quillon-dropfile: cannot tell what kind of board file " << path << " is; give --kind\n";
    return 2;
  }
  if (cmd != "show" && cmd != "create" && cmd != "edit") return Usage();

  // The whole file, so that other records and trailing bytes stay as they are.
  std::vector<unsigned char> file;
  // create does not read what is at `path`: it starts from an empty file, so an existing one is
  // replaced whole and the records before N are zeros.
  if (cmd != "create") {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) {
        std::cerr << "quillon-dropfile: " << path << " is missing\n";
      } else {
        std::cerr << "quillon-dropfile: cannot open " << path << ": " << std::strerror(errno) << "\n";
      }
      return 1;
    }
    // A FIFO would stall the read, and the door does not read one anyway.
    if (!S_ISREG(st.st_mode)) {
      std::cerr << "quillon-dropfile: " << path << " is not a regular file; the door does not read it\n";
      return 1;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::cerr << "quillon-dropfile: cannot open " << path << ": " << std::strerror(errno) << "\n";
      return 1;
    }
    file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::size_t at = std::size_t(record) * kind->size;
  if (cmd == "show") {
    if (file.size() < at + kind->size) {
      std::cerr << "quillon-dropfile: " << path << " has no record " << record << " (" << file.size()
                << " bytes, records of " << kind->size << ")\n";
      return 1;
    }
    std::vector<unsigned char> rec(file.begin() + long(at), file.begin() + long(at + kind->size));
    std::cout << Show(*kind, rec);
    return 0;
  }
  // Grows the file with zeros to hold the whole record and never shortens it. With 100-byte
  // records, a file of 250 bytes and record 3, `at` is 300 and the file becomes 400 bytes, its
  // first 250 unchanged.
  if (file.size() < at + kind->size) file.resize(at + kind->size, 0);
  std::vector<unsigned char> rec(file.begin() + long(at), file.begin() + long(at + kind->size));
  if (cmd == "create" && kind == &kKinds[1]) {
    // A new configuration starts with the colours the door gives a board
    // that has none, so chat and pipe codes look the same with the file.
    BoardConfig = {};
    DefaultConfigColours();
    // This comes before Apply, so the assignments given by the user are laid over the default
    // colours.
    rec.assign(BoardConfig.bytes.begin(), BoardConfig.bytes.end());
  }
  if (!Apply(*kind, rec, assignments)) {
    std::cerr << "quillon-dropfile: nothing written\n";
    return 1;
  }
  std::copy(rec.begin(), rec.end(), file.begin() + long(at));
  // The new contents are written beside the old file, and rename then puts them in its place in
  // one step. Both names are in the same directory because rename does not work across file
  // systems.
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    if (!out) {
      std::cerr << "quillon-dropfile: cannot write " << tmp << ": " << std::strerror(errno) << "\n";
      std::remove(tmp.c_str());
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::cerr << "quillon-dropfile: cannot replace " << path << ": " << std::strerror(errno) << "\n";
    std::remove(tmp.c_str());
    return 1;
  }
  return 0;
}
