// The serial library's small utilities: dates, strings, checked heap blocks,
// a range test and the shared port result code.
#include "comm/utils.h"

#include "platform/runtime/runtime.h"

using pc::i16;
using pc::i32;
using pc::u16;

i16 YearWindow = 1900;
u16 PortError = 0;

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// A two-digit year lands in the century the window puts it in. The test is
// unsigned, so a negative year is left alone.
i16 Windowed(i16 year) {
  if (u16(year) >= 100) return year;
  i16 in_1900s = i16(1900 + year);
  return in_1900s >= YearWindow ? in_1900s : i16(2000 + year);
}

// The heap error handler's answer that makes a failed allocation yield nil.
int NilOnHeapError(u16) { return 1; }

}  // namespace

bool IsLeapYear(i16 year) { return year % 4 == 0 && year % 4000 != 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int month, i16 year) {
  year = Windowed(year);
  switch (month) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12:
      return 31;
    case 4: case 6: case 9: case 11:
      return 30;
    case 2:
      return IsLeapYear(year) ? 29 : 28;
    default:
      return 0;
  }
}

bool ValidDate(int day, int month, i16 year) {
  year = Windowed(year);
  // 2078 is the last year whose day numbers still fit in 16 bits.
  return day >= 1 && year >= 1900 && year <= 2078 && month >= 1 && month <= 12 && day <= DaysInMonth(month, year);
}

i16 DayNumber(int day, int month, i16 year) {
  year = Windowed(year);
  if (!ValidDate(day, month, year)) return -1;
  if (year == 1900 && month <= 2) return i16(month == 1 ? day - 1 : day + 30);
  // Years that start in March put the leap day at the end.
  int m = month >= 3 ? month - 3 : month + 9;
  if (month < 3) --year;
  i32 y = year - 1900;
  i32 n = (y * 1461) / 4 + (153 * m + 2) / 5 + day + 58;
  return i16(u16(n));
}

pc::String UpperString(const pc::String& s) {
  pc::String r = s;
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (r[i] >= 'a' && r[i] <= 'z') r[i] = pc::u8(r[i] - 'a' + 'A');
  }
  return r;
}

pc::PStr<4> HexWord(u16 value) {
  char d[4];
  for (int i = 3; i >= 0; --i, value = u16(value >> 4)) d[i] = kHexDigits[value & 0xF];
  return pc::PStr<4>(std::string_view(d, 4));
}

bool GetMemChecked(void*& p, u16 size) {
  p = pc::rt::GetMem(size);
  return p != nullptr;
}

void FreeMemChecked(void*& p, u16 size) {
  if (!p) return;
  pc::rt::FreeMem(p, size);
  p = nullptr;
}

bool InRange(u16 value, u16 min, u16 max) { return min <= value && value <= max; }

u16 GetPortError() { return PortError; }
void SetPortError(u16 code) { PortError = code; }

void UtilsStartup() { pc::rt::HeapError = NilOnHeapError; }
