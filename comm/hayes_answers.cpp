// The modem's answers: reading a text line or a numeric code, the tables
// that classify them, the speed of a CONNECT, and the result in PortError.
#include <array>

#include "comm/hayes.h"

using pc::i16;
using pc::i32;
using pc::u16;
using pc::u8;

namespace {

struct ResponseRow {
  std::string_view text;
  u8 result;
};

// In this order: a longer text wins over a shorter one it contains.
constexpr ResponseRow kResponses[] = {
    // Text          Result
    {"CONNECT", HayesConnect},
    {"NO CARRIER", HayesNoCarrier},
    {"ERROR", HayesError},
    {"NO DIAL", HayesNoDialTone},
    {"NO TONE", HayesNoDialTone},
    {"BUSY", HayesBusy},
    {"NO ANSWER", HayesNoAnswer},
    {"VOICE", HayesVoice},
    {"RING", HayesRing},
    {"OK", HayesOk},
};

struct CodeRow {
  u8 code;
  u16 speed_bits;
  u8 result;
};

constexpr CodeRow kCodes[] = {
    // Numeric code  Speed bits  Result
    {0, 0, HayesOk},
    {1, 2, HayesConnect},
    {2, 0, HayesRing},
    {3, 0, HayesNoCarrier},
    {4, 0, HayesError},
    {5, 8, HayesConnect},
    {6, 0, HayesNoDialTone},
    {7, 0, HayesBusy},
    {8, 0, HayesNoAnswer},
    {9, 0, HayesUnknown},
    {10, 16, HayesConnect},
    {255, 0, HayesOk},
};

struct SpeedRow {
  u16 bits;
  i32 speed;
};

constexpr SpeedRow kSpeeds[] = {
    {4, 600},    {8, 1200},    {16, 2400},    {32, 4800},
    {64, 7200},  {128, 9600},  {256, 12000},  {512, 14400},
};

struct ResultRow {
  u8 result;
  u16 code;
  bool reported;
};

// Any other result leaves 9940 after reporting 19940.
constexpr ResultRow kResults[] = {
    {HayesOk, 0, false},
    {HayesConnect, PeModemConnect, false},
    {HayesRing, PeModemRing, false},
    {HayesNoCarrier, PeModemNoCarrier, true},
    {HayesError, PeModemError, true},
    {HayesNoDialTone, PeModemNoDialTone, true},
    {HayesBusy, PeModemBusy, true},
    {HayesNoAnswer, PeModemNoAnswer, true},
};

constexpr std::size_t ResponseBytes() {
  std::size_t n = 1;
  for (const ResponseRow& r : kResponses) n += r.text.size() + 2;
  return n;
}

// Length byte (text and result), text, result.
constexpr auto kResponseTable = [] {
  std::array<u8, ResponseBytes()> t{};
  std::size_t i = 0;
  for (const ResponseRow& r : kResponses) {
    t[i++] = u8(r.text.size() + 1);
    for (char c : r.text) t[i++] = u8(c);
    t[i++] = r.result;
  }
  t[i] = 0;
  return t;
}();

// Code, speed bits high, speed bits low, result; then the closing entry.
constexpr auto kCodeTable = [] {
  std::array<u8, (std::size(kCodes) + 1) * 4> t{};
  std::size_t i = 0;
  for (const CodeRow& r : kCodes) {
    t[i++] = r.code;
    t[i++] = u8(r.speed_bits >> 8);
    t[i++] = u8(r.speed_bits);
    t[i++] = r.result;
  }
  return t;
}();

constexpr bool IsBlank(u8 c) { return c <= 32; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(u8(s.front()))) s.remove_prefix(1);
  while (!s.empty() && IsBlank(u8(s.back()))) s.remove_suffix(1);
  return s;
}

// Decimal digits only, up to `max`; false for anything else.
bool ParseNumber(std::string_view s, i32 max, i32& value) {
  if (s.empty()) return false;
  i32 v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    if (v > (max - (c - '0')) / 10) return false;
    v = v * 10 + (c - '0');
  }
  value = v;
  return true;
}

// Reads into Text up to the delimiter; true when that worked.
bool ReadUpTo(ModemRecord* m, u8 delimiter, u16 ticks) {
  PortCharSet set{};
  CharSetAdd(set, delimiter);
  PortGetStringWait(m->Port, m->Text, 0, set, ticks);
  return PortError == 0;
}

// A line that holds nothing but its end, with or without the line feed.
bool IsEmptyLine(const ModemRecord* m) {
  std::string_view t = m->Text.view();
  if (!t.empty() && u8(t.back()) == m->LineFeed) t.remove_suffix(1);
  return t.size() == 1 && u8(t[0]) == m->LineEnd;
}

void SetResult(PortRecord* p, u8 result) {
  for (const ResultRow& r : kResults) {
    if (r.result != result) continue;
    PortError = r.code;
    if (r.reported) PortReportError(p, u16(r.code + PeReported));
    return;
  }
  PortReportError(p, PeModemUnknown + PeReported);
  PortError = PeModemUnknown;
}

}  // namespace

constinit const u8* const HayesResponseTable = kResponseTable.data();
constinit const u8* const HayesCodeTable = kCodeTable.data();

u8 HayesMatchResponse(const u8* table, std::string_view line) {
  pc::String upper = UpperString(pc::String(line));
  std::string_view l = upper.view();
  u8 result = HayesUnknown;
  std::size_t best = 0;
  if (table == nullptr) return result;
  for (const u8* e = table; e[0] != 0; e += e[0] + 1) {
    std::string_view text(reinterpret_cast<const char*>(e + 1), std::size_t(e[0] - 1));
    if (text.size() <= best || l.find(text) == std::string_view::npos) continue;
    best = text.size();
    result = e[e[0]];
    if (best == l.size()) break;  // nothing longer can match
  }
  return result;
}

i32 HayesSpeedFromBits(u16 bits) {
  bits = u16(bits & ~1u);
  for (const SpeedRow& r : kSpeeds) {
    if (r.bits == bits) return r.speed;
  }
  return 0;
}

pc::i32 ModemConnectSpeed(const ModemRecord* m, std::string_view line) {
  pc::String upper = UpperString(pc::String(line));
  std::string_view l = upper.view();
  std::size_t at = l.find("CONNECT");
  if (at == std::string_view::npos) return 0;
  std::string_view rest = l.substr(at + 7);
  for (std::size_t i = 0; i < rest.size(); ++i) {
    u8 c = u8(rest[i]);
    if (c == m->LineEnd || c == m->SpeedEnd) {
      rest = rest.substr(0, i);
      break;
    }
  }
  i32 speed = 0;
  return ParseNumber(Trim(rest), INT32_MAX, speed) ? speed : 0;
}

void ModemGetResponse(ModemRecord* m, pc::String& line, i16& number, u16 ticks) {
  PortRecord* p = m->Port;
  line.clear();
  number = -1;
  PortDrainOut(p, ticks);
  if (PortError != 0) return;
  for (;;) {
    u8 b = 0;
    PortPeekCharWait(p, b, 1, ticks);
    if (PortError != 0) return;
    if (!m->Prefix.empty() && b == m->Prefix[0]) {
      // The modem echoes the command back; read it away.
      if (!ReadUpTo(m, m->LineEnd, ticks)) return;
      continue;
    }
    if (b == m->LineEnd) {
      // CR LF, then the answer, then CR LF.
      m->Verbal = true;
      if (!ReadUpTo(m, m->LineFeed, ticks) || !ReadUpTo(m, m->LineFeed, ticks)) return;
      if (IsEmptyLine(m) && !ReadUpTo(m, m->LineFeed, ticks)) return;
      line = Trim(m->Text.view());
      return;
    }
    if (b >= '0' && b <= '9') {
      m->Verbal = false;
      if (!ReadUpTo(m, m->LineEnd, ticks)) return;
      i32 value = 0;
      if (!ParseNumber(Trim(m->Text.view()), INT16_MAX, value)) {
        PortReportError(p, PeModemUnknown + PeReported);
        return;
      }
      number = i16(value);
      return;
    }
    // Line noise, or an answer in no form this layer reads: start clean.
    PortFlushIn(p);
    PortReportError(p, PeModemUnknown + PeReported);
    return;
  }
}

void ModemReadResponse(ModemRecord* m, u16 ticks) {
  m->LastResponse.clear();
  m->LastNumeric = -1;
  pc::String line;
  i16 number = -1;
  ModemGetResponse(m, line, number, ticks);
  if (PortError != 0) return;
  u8 result;
  if (m->Verbal) {
    line.Resize(line.size() > 30 ? 30 : line.size());
    result = HayesMatchResponse(m->Responses, line);
    if (result == HayesConnect) {
      m->ConnectSpeed = ModemConnectSpeed(m, line);
      m->Reliable = !m->ReliableTag.empty() && line.view().find(m->ReliableTag.view()) != std::string_view::npos;
    }
    m->LastResponse = line;
  } else {
    m->LastNumeric = number;
    result = HayesUnknown;
    u16 bits = 0;
    const u8* t = m->Codes;
    for (std::size_t i = 0; t != nullptr; i += 4) {
      if (i > 0 && t[i] == 0) break;
      if (t[i] == number) {
        bits = u16(t[i + 1] << 8 | t[i + 2]);
        result = t[i + 3];
        break;
      }
    }
    if (result == HayesConnect) {
      m->ConnectSpeed = HayesSpeedFromBits(bits);
      m->Reliable = (bits & 1) != 0;
    }
  }
  SetResult(m->Port, result);
}
