// The serial library's utilities: dates with the year window, strings,
// checked heap blocks and the range test.
#include "comm/utils.h"

#include "support/vpc.h"

using namespace pc;
using testing_vpc::HaltLevel;
using testing_vpc::VpcTest;

namespace {

// The year window is global; every test starts and ends with the default.
class DateTest : public ::testing::Test {
 protected:
  void SetUp() override { YearWindow = 1900; }
  void TearDown() override { YearWindow = 1900; }
};

TEST_F(DateTest, LeapYearsIncludingTheFourThousandRule) {
  struct Case {
    i16 year;
    bool leap;
  };
  for (Case c : {Case{1900, false}, Case{2000, true}, Case{1996, true}, Case{1995, false}, Case{4000, false},
                 Case{8000, false}, Case{2400, true}, Case{-4, true}, Case{96, true}}) {
    EXPECT_EQ(IsLeapYear(c.year), c.leap) << c.year;
  }
}

struct DateCase {
  int day, month;
  i16 year;
  int days_in_month;  // of (month, year)
  bool valid;
  i32 day_number;     // as 16 bits unsigned, or -1
};

const DateCase kDates[] = {
    {1, 1, 1900, 31, true, 0},
    {28, 2, 1900, 28, true, 58},
    {29, 2, 1900, 28, false, -1},
    {1, 3, 1900, 31, true, 59},
    {1, 1, 1970, 31, true, 25567},
    {1, 1, 70, 31, true, 25567},  // two digits: 19y
    {1, 1, 2000, 31, true, 36524},
    {29, 2, 96, 29, true, 35122},
    {31, 12, 2078, 31, true, 65378},  // the last day that fits 16 bits
    {1, 1, 2079, 31, false, -1},
    {31, 12, 1899, 31, false, -1},
    {31, 4, 1995, 30, false, -1},
    {0, 1, 1990, 31, false, -1},
    {1, 13, 1995, 0, false, -1},
    {1, 0, 1995, 0, false, -1},
    {28, 2, 0, 28, true, 58},  // year 0 is 1900, not a leap year
    {1, 1, -1, 31, false, -1}, // negative years pass the window untouched
};

TEST_F(DateTest, MonthLengthsValidityAndDayNumbers) {
  for (const DateCase& c : kDates) {
    SCOPED_TRACE(testing::Message() << c.day << "." << c.month << "." << c.year);
    EXPECT_EQ(DaysInMonth(c.month, c.year), c.days_in_month);
    EXPECT_EQ(ValidDate(c.day, c.month, c.year), c.valid);
    i16 n = DayNumber(c.day, c.month, c.year);
    EXPECT_EQ(c.day_number < 0 ? i32(n) : i32(u16(n)), c.day_number);
  }
}

TEST_F(DateTest, YearWindowPutsTwoDigitYearsInTheirCentury) {
  YearWindow = 1950;
  EXPECT_EQ(DaysInMonth(2, 0), 29);  // 2000
  EXPECT_EQ(u16(DayNumber(1, 1, 0)), 36524);
  EXPECT_EQ(DayNumber(1, 1, 50), DayNumber(1, 1, 1950));
  EXPECT_EQ(DayNumber(1, 1, 49), DayNumber(1, 1, 2049));
  EXPECT_TRUE(ValidDate(29, 2, 0));
  EXPECT_FALSE(ValidDate(29, 2, 1900));
}

TEST(StringUtils, UpperStringTouchesOnlyAtoZ) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += char(c);
  String in(std::string_view(all).substr(0, 255));
  String out = UpperString(in);
  ASSERT_EQ(out.size(), in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    u8 want = in[i] >= 'a' && in[i] <= 'z' ? u8(in[i] - 32) : in[i];
    EXPECT_EQ(out[i], want) << i;
  }
  EXPECT_EQ(UpperString("hANDLE: kelda^zva").view(), "HANDLE: KELDA^ZVA");
}

TEST(StringUtils, HexWordKeepsLeadingZerosInUpperCase) {
  struct Case {
    u16 v;
    const char* hex;
  };
  for (Case c : {Case{0, "0000"}, Case{255, "00FF"}, Case{0xABCD, "ABCD"}, Case{0x1000, "1000"},
                 Case{0xFFFF, "FFFF"}}) {
    EXPECT_EQ(HexWord(c.v).view(), c.hex);
  }
}

TEST(RangeUtils, InRangeIsInclusiveAndUnsigned) {
  struct Case {
    u16 v, lo, hi;
    bool in;
  };
  for (Case c : {Case{65521, 10, 65521, true}, Case{9, 10, 65521, false}, Case{10, 10, 10, true},
                 Case{65535, 0, 65535, true}, Case{5, 6, 4, false}, Case{0x8000, 0, 0x7FFF, false}}) {
    EXPECT_EQ(InRange(c.v, c.lo, c.hi), c.in) << c.v << " " << c.lo << " " << c.hi;
  }
}

class CheckedHeapTest : public VpcTest {};

TEST_F(CheckedHeapTest, StartupMakesFailedAllocationsNilInsteadOfHalting) {
  void* p = reinterpret_cast<void*>(1);
  // Before the utilities start, a full heap is runtime error 203.
  rt::SimulateHeapFull(1);
  EXPECT_EQ(HaltLevel([&] { GetMemChecked(p, 5000); }), 203);

  UtilsStartup();
  rt::SimulateHeapFull(1);
  EXPECT_FALSE(GetMemChecked(p, 5000));
  EXPECT_EQ(p, nullptr);
  FreeMemChecked(p, 5000);  // nil: nothing to free
  EXPECT_EQ(p, nullptr);

  ASSERT_TRUE(GetMemChecked(p, 5000));
  ASSERT_NE(p, nullptr);
  static_cast<u8*>(p)[4999] = 1;  // the whole block is there
  FreeMemChecked(p, 5000);
  EXPECT_EQ(p, nullptr);
}

}  // namespace
