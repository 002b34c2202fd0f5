// The Hayes command table and building a command from it.
#include <array>

#include "comm/hayes.h"

using pc::u8;

namespace {

struct CommandRow {
  u8 code;
  std::string_view text;
  u8 flags;
};

// Flags: 1 Prefix in front, 2 CmdEnd appended, 4 LongTimeout; 8 does nothing.
constexpr CommandRow kCommands[] = {
    // Code  Text   Flags
    {1, "A", 7},
    {2, "A/", 0},
    {3, "C", 3},
    {4, "D", 15},
    {5, "E", 3},
    {6, "F", 3},
    {7, "H", 3},
    {8, "M", 3},
    {9, "O", 3},
    {10, "Q", 3},
    {11, "S", 3},
    {12, "S", 3},
    {13, "P", 3},
    {14, "V", 3},
    {15, "X", 3},
    {16, "Z", 3},
    {17, "T", 3},
    {19, "&C", 3},
    {20, "&D", 3},
    {21, "+++", 0},
};

constexpr std::size_t CommandBytes() {
  std::size_t n = 1;  // the closing zero
  for (const CommandRow& r : kCommands) n += r.text.size() + 3;
  return n;
}

// Length byte (flags, text and code), flags, text, code.
constexpr auto kCommandTable = [] {
  std::array<u8, CommandBytes()> t{};
  std::size_t i = 0;
  for (const CommandRow& r : kCommands) {
    t[i++] = u8(r.text.size() + 2);
    t[i++] = r.flags;
    for (char c : r.text) t[i++] = u8(c);
    t[i++] = r.code;
  }
  t[i] = 0;
  return t;
}();

}  // namespace

constinit const u8* const HayesCommandTable = kCommandTable.data();

const u8* HayesFindCommand(const u8* table, u8 code) {
  if (table == nullptr) return nullptr;
  // The code is the entry's last byte, so the walk runs to the closing zero.
  for (const u8* e = table; e[0] != 0; e += e[0] + 1) {
    if (e[e[0]] == code) return e;
  }
  return nullptr;
}

void ModemCommand(ModemRecord* m, u8 code, pc::i16 parameter) {
  const u8* e = HayesFindCommand(m->Commands, code);
  if (e == nullptr) {
    PortReportError(m->Port, PeNoCommand + PeReported);
    return;
  }
  m->CmdFlags = e[1];
  std::string_view text(reinterpret_cast<const char*>(e + 2), std::size_t(e[0] - 2));
  m->Text.clear();
  if (m->CmdFlags & HayesFlagPrefix) m->Text += m->Prefix.view();
  m->Text += text;
  if (parameter >= 0) m->Text += std::to_string(parameter);
  ModemSend(m, m->Text);
}
