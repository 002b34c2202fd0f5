// The runtime error report: its lines, the category and description tables,
// and the cleared error that lets the door end with level 0.
#include "support/door_fixture.h"
#include "door/door_open.h"
#include "door/error_trap.h"
#include "platform/runtime/runtime.h"
#include "term/door_io.h"
#include "term/door_state.h"

using testing_door::DoorDirTest;

namespace {

// Checks the runtime error report from both sides: as text on the local screen, and as the bytes
// handed to the echo tap, which gathers them here. The fixture installs the tap for each of its
// tests and takes it off afterwards. One test calls the report directly with a prepared error,
// another reaches it through a door that is opened and then fails, and the table lookups need no
// fixture.
std::string g_shown;
void Tap(std::string_view s) { g_shown.append(s); }

class ErrorTrapTest : public DoorDirTest {
 protected:
  void SetUp() override {
    DoorDirTest::SetUp();
    // Emptied after the base setup and before the tap goes in, so a test starts with no text from
    // an earlier one.
    g_shown.clear();
    SetDoorEchoTap(Tap);
  }
  void TearDown() override {
    SetDoorEchoTap(nullptr);
    DoorDirTest::TearDown();
  }
};

// Neighbouring numbers probe the edges: 17 has a description, while 18 keeps its category but gets
// the fallback text.
TEST(ErrorTrapTables, CategoriesAndDescriptions) {
  struct {
    int n;
    const char* category;
    const char* description;
  } cases[] = {
      {2, "DOS ERROR", "File not found"},
      {17, "DOS ERROR", "Can't rename across drives"},
      {18, "DOS ERROR", "Unkown."},
      {100, "I/O ERROR", "Disk read error, read past eof on Typed File"},
      {101, "I/O ERROR", "Disk write error"},
      {149, "I/O ERROR", "Unkown."},
      {162, "CRITICAL ERROR", "Hardware failure"},
      {203, "FATAL ERROR", "Heap overflow (Not enough memory to run)"},
      {210, "FATAL ERROR", "Unkown."},
      {0, "UNKNOWN ERROR", "Unkown."},
      {250, "UNKNOWN ERROR", "Unkown."},
      {255, "UNKNOWN ERROR", "Unkown."},
  };
  for (auto& c : cases) {
    EXPECT_STREQ(RuntimeErrorCategory(pc::u8(c.n)), c.category) << c.n;
    EXPECT_STREQ(RuntimeErrorDescription(pc::u8(c.n)), c.description) << c.n;
  }
}

TEST_F(ErrorTrapTest, ReportLinesAndClearedError) {
  // The error state is set by hand, so the report returns here and its clearing of both values can
  // be checked.
  pc::rt::ExitCode = 101;
  pc::rt::ErrorAddr = pc::FarPtr{0x0000, 0x1A2B};
  ReportRuntimeError();
  EXPECT_EQ(pc::rt::ExitCode, 0);
  EXPECT_TRUE(pc::rt::ErrorAddr.IsNil());
  // The heading between the short rules is 21 characters wide, so 7 + 21 + 37 matches the closing
  // rule of 65.
  std::string rule7, rule37, rule65;
  for (int i = 0; i < 7; ++i) rule7 += "\u2500";
  for (int i = 0; i < 37; ++i) rule37 += "\u2500";
  for (int i = 0; i < 65; ++i) rule65 += "\u2500";
  std::string want =
      "\n\n\n"
      "  * MARLOX has trapped a runtime error.\n"
      "\n"
      "  This is NOT a MARLOX error, MARLOX is just reporting the error so\n"
      "  you may inform the author of the error or take precautions not to\n"
      "  let an error in a door ruine your bbs.\n"
      "\n"
      "  " + rule7 + "[ ERROR INFORMATION ]" + rule37 + "\n"
      "  I/O ERROR: Disk write error at 0000:1A2B\n"
      "  " + rule65 + "\n";
  EXPECT_EQ(ScreenText().substr(0, want.size()), want);
  // The same lines as sent: code page 437 rules, CR LF after each line and
  // two empty lines to end.
  std::string sent;
  // The rule character takes three bytes in UTF-8, so i skips two more and one C4h byte stands for
  // it.
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (want.compare(i, 3, "\u2500") == 0) {
      sent += '\xC4';
      i += 2;
    } else {
      sent += want[i] == '\n' ? std::string("\r\n") : std::string(1, want[i]);
    }
  }
  EXPECT_EQ(g_shown, "\x1b[2J\x1b[H" + sent + "\r\n\r\n");
  // Light grey on black.
  EXPECT_EQ(pc::ScreenAttr(2, 3), 0x07);
}

TEST_F(ErrorTrapTest, TrappedErrorEndsWithLevelZeroUntrappedWithItsNumber) {
  struct {
    pc::u8 trap;
    int level;
    bool reported;
  } cases[] = {{1, 0, true}, {0, 101, false}};
  for (auto& c : cases) {
    // A fresh machine per case keeps the first case's report off the screen where the second
    // expects none.
    testing_vpc::BootFresh();
    DoorStateReset();
    int level = testing_vpc::HaltLevel([&] {
      DoorOpen();
      // Set after DoorOpen, so the case's value is the one in force when the error strikes.
      DoorState.TrapErrors = c.trap;
      pc::rt::RunError(101);
    });
    EXPECT_EQ(level, c.level);
    EXPECT_EQ(ScreenText().find("I/O ERROR: Disk write error at") != std::string::npos, c.reported);
  }
}

}  // namespace
