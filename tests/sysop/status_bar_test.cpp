// The status bar: its nine pages for a caller with known values, the flag
// markers, field positions and monochrome colours, the window below the
// bar, the saved cursor, and the switch between 25 and 43/50 lines.
#include <string>

#include "sysop_fixture.h"
#include "platform/bios/bios.h"
#include "term/door_io.h"

namespace {

namespace con = pc::LocalConsole;
using testing_sysop::SysopTest;

constexpr pc::u8 kNormal = 0x70;     // black on light grey
constexpr pc::u8 kHighlight = 0x74;  // red on light grey

// What a bar line shows: its characters without the "^" toggles, and per
// character 'h' (highlight colour) or 'n' (normal), starting in normal.
std::string Visible(std::string_view line) {
  std::string s;
  for (char c : line)
    if (c != '^') s += c;
  return s;
}
std::string Colours(std::string_view line) {
  std::string s;
  bool high = false;
  for (char c : line) {
    if (c == '^')
      high = !high;
    else
      s += high ? 'h' : 'n';
  }
  return s;
}

class StatusBarTest : public SysopTest {
 protected:
  // Rows 1 and 2 show the lines, cut at column 80, the rest of each row
  // blank in the normal colour.
  void ExpectBarRows(std::string_view line1, std::string_view line2) {
    std::string_view lines[] = {line1, line2};
    for (int row = 1; row <= 2; ++row) {
      std::string text = Visible(lines[row - 1]).substr(0, 80);
      std::string colours = Colours(lines[row - 1]).substr(0, 80);
      text.resize(80, ' ');
      colours.resize(80, 'n');
      EXPECT_EQ(Row(row), text) << "row " << row;
      std::string got;
      for (int c = 1; c <= 80; ++c) got += Attr(c, row) == kHighlight ? 'h' : Attr(c, row) == kNormal ? 'n' : '?';
      EXPECT_EQ(got, colours) << "colours of row " << row;
    }
  }

  // The caller whose values every page shows; his name is as long as the
  // record allows (30), his location longer than its box.
  static void FillRecord() {
    UserRecord.SetStr(user::UserName, "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234");
    UserRecord.SetStr(user::Location, "0123456789abcdefghijklmnopqrstuvwxy");  // 35
    UserRecord.SetStr(user::Comment, "A comment as long as the forty-five allowed!!");
    UserRecord.SetNum(user::SecLevel, 110);
    UserRecord.SetNum(user::Uploads, 12);
    UserRecord.SetNum(user::UploadBytes, -1500000);  // -1.5 MB: towards zero
    UserRecord.SetNum(user::MsgsPosted, 5);
    UserRecord.SetNum(user::Calls, 1234);
    UserRecord.SetNum(user::Downloads, 56789);
    UserRecord.SetNum(user::DownloadBytes, 2000000000);
    UserRecord.SetNum(user::MsgsReceived, 65535);
    UserRecord.SetNum(user::UploadWeek, -5);
    UserRecord.SetNum(user::UploadMonth, 2147483647);
    UserRecord.SetNum(user::ByteCredit, -2147483647 - 1);
    UserRecord.SetNum(user::DownloadWeek, 0);
    UserRecord.SetNum(user::DownloadMonth, 99);
    UserRecord.SetNum(user::FileCredit, 0x8000);  // signed 16-bit: -32768
    UserRecord.SetNum(user::BaudRate, 115200);
    UserRecord.SetNum(user::TopUploadCps, 3400);
    UserRecord.SetStr(user::LastDate, "06-14-95");
    UserRecord.SetStr(user::FirstDate, "01-02-90");
    UserRecord.SetNum(user::LockRate, 38400);
    UserRecord.SetNum(user::TopDownloadCps, 12345);
    UserRecord.SetStr(user::LastTime, "21:05");
    UserRecord.SetStr(user::BirthDate, "07-04-70");
    DoorState.TimeLimit = 45;
    DoorState.AboutLine = " The about line, as the application set it";
  }
};

struct PageCase {
  pc::u8 page;
  const char* line1;
  const char* line2;
};

TEST_F(StatusBarTest, EveryPageBuildsAndDrawsItsTwoLines) {
  FillRecord();
  const PageCase cases[] = {
      {1, " User [^ABCDEFGHIJKLMNOPQRSTUVWXYZ1234^][^0123456789abcdefghijklmnopqrst^]  Vip [ ]",
       " Comment [^A comment as long as the forty-five allowed!!^]  Help F5-F8   Chat [ ]"},
      {2, " LvL [^110^] UL(#/Mb) [^   12^/^   -1^] Posted  [^    5^] Calls [^ 1234^]",
       " Min [^ 45^] DL(#/Mb) [^56789^/^ 2000^] Recived [^65535^] Kill User [ ]"},
      {3, " UL Week [^         -5^]      UL Month [^ 2147483647^]      Byte Cred [^-2147483648^]",
       " DL Week [^          0^]      DL Month [^         99^]      File Cred [^     -32768^]"},
      // 115200 is one wider than its box: the line grows to 80, nothing is cut.
      {4, " Baud rate  [^115200^] Top UL CPS [^3400^] Lastdate [^06-14-95^] First date [^01-02-90^]",
       " Lock rate [^ 38400^] Top DL CPS [^12345^] Lasttime [^21:05^] Birthdate  [^07-04-70^]"},
      {5, " Alt: [^C^]hat    Send [^G^]arbage    [^H^]ang Up    [^Q^]uit Door    Clean [^S^]creen",
       "      [^T^]ype File    [^Z^]end File  [^J^]ump 2 Dos [^L^]ockout"},
      {6, " Shift: [^\x18^] Inc Time 1 Min    [^\x1A^] Inc Time 5 Min    To Inc Acx 5 [^Page Up^]",
       "        [^\x19^] Dec Time 1 Min    [^\x1B^] Dec Time 5 Min    To Dec Acx 5 [^Page Down^]"},
      {7, " Shift: [^Insert^] Toggle Vip  User    [^Home^] Will Send Bell To Wpke User Up ;)",
       "        [^Delete^] Toggle Kill User    [^End^]  Toggle 25/43/50 Screen Lines Mode"},
      {8, " [^F1^]..[^F4^] Information  [^F5^] Help: Alt Keys  [^F6^] Help: Arrow/PgUp/PgDn Keys",
       " [^F7^] Help: Ins/Home/Del/End Keys  [^F9^] About Door  [^F10^] Removes The Bar"},
      {9, " The about line, as the application set it",
       " \xC4\xC4^[^ Using ^MARLOX^ Version 2.67 (c) ^quillon developers^ - Your Ticket To Ride! ^]^\xC4\xC4"},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(int(c.page));
    pc::String line1, line2;
    ASSERT_TRUE(StatusPageLines(c.page, line1, line2));
    EXPECT_EQ(line1.str(), c.line1);
    EXPECT_EQ(line2.str(), c.line2);
    DoorStatusBar(c.page);
    EXPECT_EQ(DoorState.BarPage, c.page);
    EXPECT_EQ(DoorState.BarShown, 1);
    EXPECT_EQ(DoorState.BarHighlightOn, 0);
    ExpectBarRows(c.line1, c.line2);
  }
  // The widths the bar was laid out for: 79 columns at the minimum widths
  // (page 4 is 80 here for its baud rate), the credit line at most 80.
  pc::String line1, line2;
  for (pc::u8 page : {1, 3}) {
    StatusPageLines(page, line1, line2);
    EXPECT_EQ(Visible(line1).size(), 79u) << int(page);
    EXPECT_EQ(Visible(line2).size(), 79u) << int(page);
  }
  StatusPageLines(4, line1, line2);
  EXPECT_EQ(Visible(line1).size(), 80u);
  StatusPageLines(9, line1, line2);
  EXPECT_LE(Visible(line2).size(), 80u);
}

// The minutes box has three cells, whatever the time left: a far negative
// count (a local run late in the day, a limit the sysop cut) or a limit
// above 999 is held to the box, drawn with the page and redrawn by the
// time keys, so the row and the Kill mark stay where they belong.
TEST_F(StatusBarTest, TheMinutesBoxFitsItsThreeCells) {
  struct {
    const char* what;
    bool record;
    int limit, start_hour, start_minute;
    const char* shown;
  } cases[] = {
      {"no record, 17:37", false, 0, 0, 0, "  0"},
      {"no record, the sysop gave 12", false, 12, 0, 0, " 12"},
      {"far past the limit", true, 0, 0, 0, "-99"},
      {"seven past the limit", true, 10, 17, 20, " -7"},
      {"five left", true, 22, 17, 20, "  5"},
      {"a limit of 1200", true, 1200, 17, 37, "999"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    DoorState.DropFileLoaded = c.record ? 1 : 0;
    clock().Set(pc::LocalTime{1996, 3, 7, 17, 37, 0, 0, 4});
    UserRecord.SetNum(user::KillFlag, 1);
    DoorState.TimeLimit = pc::i16(c.limit);
    DoorState.StartHour = pc::u16(c.start_hour);
    DoorState.StartMinute = pc::u16(c.start_minute);
    DoorStatusBar(2);
    EXPECT_EQ(Row(2).substr(0, 10), std::string(" Min [") + c.shown + "]");
    EXPECT_EQ(Row(2).substr(60, 3), "[\x04]");
    // Shift-Up redraws the box in place, still within its cells.
    Press(0xC8, true);
    EXPECT_EQ(Row(2).substr(5, 5).front(), '[');
    EXPECT_EQ(Row(2)[9], ']');
    EXPECT_EQ(Row(2).substr(60, 3), "[\x04]");
  }
}

TEST_F(StatusBarTest, ShortNameFillsItsBoxWithBlanks) {
  UserRecord.SetStr(user::UserName, "Bob");
  DoorStatusBar(1);
  const std::string line1 = " User [^Bob" + std::string(27, ' ') + "^][^" + std::string(30, ' ') + "^]  Vip [ ]";
  const std::string line2 = " Comment [^" + std::string(45, ' ') + "^]  Help F5-F8   Chat [ ]";
  ExpectBarRows(line1, line2);
}

TEST_F(StatusBarTest, FlagMarkersShowTheFlagsThatAreSet) {
  struct Case {
    bool vip, chat, kill;
  } cases[] = {{false, false, false}, {true, false, true}, {false, true, false}, {true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.vip << c.chat << c.kill);
    UserRecord.SetNum(user::VipFlag, c.vip);
    UserRecord.SetNum(user::ChatFlag, c.chat);
    UserRecord.SetNum(user::KillFlag, c.kill);
    DoorStatusBar(1);
    EXPECT_EQ(Row(1)[77], c.vip ? '\x04' : ' ');
    EXPECT_EQ(Attr(78, 1), c.vip ? 0xFA : kNormal);  // blinking light green
    EXPECT_EQ(Row(2)[77], c.chat ? '\x04' : ' ');
    EXPECT_EQ(Attr(78, 2), c.chat ? 0xFC : kNormal);  // blinking light red
    DoorStatusBar(2);
    EXPECT_EQ(Row(2).substr(60, 3), c.kill ? "[\x04]" : "[ ]");
    EXPECT_EQ(Attr(62, 2), c.kill ? 0xFC : kNormal);
  }
}

TEST_F(StatusBarTest, MonochromeVipMarkerIsBlinkingWhiteOnBlack) {
  pc::BootOptions mono;
  mono.video_mode = 7;
  testing_vpc::BootFresh(mono);
  StartModules();
  DoorOpen();
  ASSERT_EQ(DoorState.MonoScreen, 1);
  UserRecord.SetNum(user::VipFlag, 1);
  DoorStatusBar(1);
  EXPECT_EQ(Row(1)[77], '\x04');
  EXPECT_EQ(Attr(78, 1), 0x8F);
  EXPECT_EQ(Attr(2, 1), kNormal);  // the bar itself: black on grey
  EXPECT_EQ(Attr(8, 1), kNormal);  // no visible highlight
}

TEST_F(StatusBarTest, FieldDrawsOnlyInsideTheBar) {
  struct Case {
    int column, row;
    bool drawn;
  } cases[] = {{1, 1, true}, {80, 1, true}, {1, 2, true}, {80, 2, true}, {0, 1, false},
               {81, 1, false}, {1, 0, false}, {1, 3, false}, {255, 2, false}};
  DoorStatusBar(5);
  con::GotoXY(10, 5);
  con::SetTextAttr(0x1E);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.column << "," << c.row);
    const std::string before = pc::ScreenDump();
    StatusBarField(12, 1, pc::u8(c.column), pc::u8(c.row), "^Z");
    if (!c.drawn) {
      EXPECT_EQ(pc::ScreenDump(), before);
      continue;
    }
    EXPECT_EQ(Row(c.row)[c.column - 1], '^');  // no toggle here
    EXPECT_EQ(Attr(c.column, c.row), 0x1C);
    // Column 80 holds the first character; the rest does not wrap below.
    if (c.column == 80) {
      EXPECT_NE(Row(c.row + 1)[0], 'Z');
    }
    EXPECT_EQ(con::WhereX(), 10);
    EXPECT_EQ(con::WhereY(), 5);
    EXPECT_EQ(con::TextAttr(), 0x1E);
  }
  EXPECT_EQ(Row(3), std::string(80, ' '));
}

TEST_F(StatusBarTest, MonochromeFieldColours) {
  DoorState.MonoScreen = 1;
  struct Case {
    pc::u8 color, back, attr;
  } cases[] = {
      // On grey: black, or blinking black for anything above 128.
      {0, 7, 0x70}, {4, 7, 0x70}, {128, 7, 0x70}, {129, 7, 0xF0}, {143, 7, 0xF0},
      // Anything else goes on black: grey, white, blinking grey or white.
      {0, 15, 0x07}, {6, 3, 0x07}, {7, 2, 0x07}, {8, 1, 0x0F}, {14, 15, 0x0F}, {15, 4, 0x0F},
      {128, 0, 0x87}, {134, 0, 0x87}, {135, 0, 0x87}, {136, 15, 0x8F}, {142, 0, 0x8F}, {143, 0, 0x8F},
  };
  for (const Case& c : cases) {
    StatusBarField(c.color, c.back, 5, 1, "x");
    EXPECT_EQ(Attr(5, 1), c.attr) << int(c.color) << " on " << int(c.back);
  }
  DoorState.MonoScreen = 0;
  StatusBarField(138, 15, 5, 1, "x");
  EXPECT_EQ(Attr(5, 1), 0xFA);  // a colour screen takes the colours as given
}

TEST_F(StatusBarTest, ShowingTheBarKeepsTheCursorOnItsPhysicalRow) {
  con::GotoXY(15, 10);
  con::SetTextAttr(0x1E);
  DoorStatusBar(2);
  EXPECT_EQ(con::WindowTop(), 3);
  EXPECT_EQ(con::WindowBottom(), 25);
  EXPECT_EQ(pc::CursorRow(), 9);
  EXPECT_EQ(pc::CursorCol(), 14);
  EXPECT_EQ(con::TextAttr(), 0x1E);
  EXPECT_FALSE(pc::CursorHidden());

  // Drawn again while shown: nothing moves.
  DoorStatusBar(3);
  EXPECT_EQ(con::WindowTop(), 3);
  EXPECT_EQ(pc::CursorRow(), 9);

  DoorStatusBar(10);
  EXPECT_EQ(DoorState.BarShown, 0);
  EXPECT_EQ(DoorState.BarPage, 3);
  EXPECT_EQ(con::WindowTop(), 1);
  EXPECT_EQ(pc::CursorRow(), 9);
  EXPECT_EQ(pc::CursorCol(), 14);
  EXPECT_EQ(con::TextAttr(), 0x1E);
  EXPECT_EQ(Row(1), std::string(80, ' '));
  EXPECT_EQ(Row(2), std::string(80, ' '));
}

TEST_F(StatusBarTest, CursorOnABarRowGoesToTheWindowsFirstCell) {
  for (int row : {1, 2}) {
    SCOPED_TRACE(row);
    DoorStatusBar(10);
    con::GotoXY(40, row);
    DoorStatusBar(1);
    EXPECT_EQ(pc::CursorRow(), 2);
    EXPECT_EQ(pc::CursorCol(), 0);
  }
}

TEST_F(StatusBarTest, PagesOutsideOneToTenChangeNothing) {
  DoorStatusBar(4);
  con::GotoXY(3, 7);
  const std::string shown = pc::ScreenDump();
  for (pc::u8 page : {0, 11, 255}) {
    DoorStatusBar(page);
    EXPECT_EQ(pc::ScreenDump(), shown) << int(page);
    EXPECT_EQ(DoorState.BarPage, 4);
  }
  DoorStatusBar(10);
  const std::string hidden = pc::ScreenDump();
  DoorStatusBar(10);
  EXPECT_EQ(pc::ScreenDump(), hidden);
  EXPECT_EQ(DoorState.BarPage, 4);
  EXPECT_EQ(con::WindowTop(), 1);
}

TEST_F(StatusBarTest, AnOddToggleCarriesTheHighlightIntoTheNextLine) {
  StatusBarShow("ab^cd", "ef^gh^ij");
  EXPECT_EQ(DoorState.BarHighlightOn, 1);
  // Line 2 starts in the highlight its predecessor ended with; its first
  // "^" goes back to normal.
  EXPECT_EQ(Attr(1, 2), kHighlight);
  EXPECT_EQ(Attr(3, 2), kNormal);
  EXPECT_EQ(Attr(5, 2), kHighlight);
  // The clear to the row's end is in the colour the line ended with.
  EXPECT_EQ(Attr(80, 2), kHighlight);
  EXPECT_EQ(Attr(3, 1), kHighlight);
}

TEST_F(StatusBarTest, LongLinesStopAtColumn80) {
  con::GotoXY(1, 3);
  con::Write("door text on row 3");
  const std::string long_line = std::string(79, '-') + "^ABCDEFGH^";
  StatusBarShow(long_line, long_line);
  EXPECT_EQ(Row(1), std::string(79, '-') + "A");
  EXPECT_EQ(Row(2), std::string(79, '-') + "A");
  EXPECT_EQ(Row(3).substr(0, 18), "door text on row 3");
}

TEST_F(StatusBarTest, DoorOutputScrollsUnderneathTheBar) {
  DoorStatusBar(5);
  const std::string row1 = Row(1), row2 = Row(2);
  for (int i = 0; i < 40; ++i) DoorPrintLn("line " + std::to_string(i));
  DoorPrint("\x1b[1;1Htop");
  EXPECT_EQ(Row(1), row1);
  EXPECT_EQ(Row(2), row2);
  EXPECT_EQ(Row(3).substr(0, 3), "top");
  EXPECT_EQ(Row(24).substr(0, 7), "line 39");
}

TEST_F(StatusBarTest, NothingOfTheBarReachesTheCaller) {
  FillRecord();
  pc::MemoryLine& line = OpenRemote();
  ASSERT_EQ(DoorState.LocalMode, 0);
  for (pc::u8 page = 1; page <= 10; ++page) DoorStatusBar(page);
  DoorStatusBar(2);
  StatusBarField(4, 15, 7, 1, "999");
  ToggleScreenLines();
  ToggleScreenLines();
  Pump();
  EXPECT_EQ(line.TakeSent(), "");
}

TEST_F(StatusBarTest, ScreenLinesFollowTheAdapter) {
  struct Case {
    pc::VideoAdapter adapter;
    bool ega_or_vga;
    int tall_rows;
  } cases[] = {{pc::VideoAdapter::kVga, true, 50}, {pc::VideoAdapter::kEga, true, 43}, {pc::VideoAdapter::kCga, false, 25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.adapter));
    testing_vpc::BootFresh();
    DoorStateReset();
    pc::SetVideoAdapter(c.adapter);
    EXPECT_EQ(HasEgaOrVga(), c.ega_or_vga);
    DoorStatusBar(6);
    con::SetTextAttr(0x1E);

    ToggleScreenLines();
    EXPECT_EQ(pc::VideoRows(), c.tall_rows);
    EXPECT_EQ(DoorState.TallScreen, c.ega_or_vga ? 1 : 0);
    EXPECT_EQ(con::WindowTop(), 3);
    EXPECT_EQ(con::WindowBottom(), c.tall_rows);
    EXPECT_EQ(con::TextAttr(), 0x1E);
    EXPECT_EQ(Row(1).substr(0, 9), " Shift: [");  // the page drawn again
    EXPECT_EQ(pc::CursorRow(), 2);                // on the window's first row

    ToggleScreenLines();
    EXPECT_EQ(pc::VideoRows(), 25);
    EXPECT_EQ(pc::VideoMode(), 3);
    EXPECT_EQ(DoorState.TallScreen, 0);
    EXPECT_EQ(con::WindowTop(), 3);
    EXPECT_EQ(con::WindowBottom(), 25);
    EXPECT_EQ(con::TextAttr(), 0x1E);
  }
}

TEST_F(StatusBarTest, ScreenLinesWithTheBarHiddenUseTheWholeScreen) {
  ToggleScreenLines();
  EXPECT_EQ(pc::VideoRows(), 50);
  EXPECT_EQ(con::WindowTop(), 1);
  EXPECT_EQ(con::WindowBottom(), 50);
  EXPECT_EQ(DoorState.BarShown, 0);
  EXPECT_EQ(Row(1), std::string(80, ' '));
  // Shown and hidden again on the tall screen: the window keeps its
  // bottom row.
  DoorStatusBar(1);
  EXPECT_EQ(con::WindowTop(), 3);
  EXPECT_EQ(con::WindowBottom(), 50);
  DoorStatusBar(10);
  EXPECT_EQ(con::WindowTop(), 1);
  EXPECT_EQ(con::WindowBottom(), 50);
}

TEST_F(StatusBarTest, MonochromeScreenReturnsToMode7) {
  pc::BootOptions mono;
  mono.video_mode = 7;
  testing_vpc::BootFresh(mono);
  DoorStateReset();
  DoorState.MonoScreen = 1;
  ToggleScreenLines();
  EXPECT_EQ(pc::VideoMode(), 3);
  EXPECT_EQ(pc::VideoRows(), 50);
  ToggleScreenLines();
  EXPECT_EQ(pc::VideoMode(), 7);
  EXPECT_EQ(pc::VideoRows(), 25);
}

}  // namespace
