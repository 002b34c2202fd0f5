// The sysop chat with a caller on the line: each side's keys echoed to both
// in its own colour, the board's chat screens around it, sysop keys still
// acting inside it, and chats inside chats.
#include <string>

#include "sysop_fixture.h"
#include "platform/bios/bios.h"
#include "term/door_io.h"

namespace {

using testing_sysop::SysopTest;

constexpr const char* kUserColour = "\x1b[1;36m";
constexpr const char* kSysopColour = "\x1b[1;33m";
const std::string kStart = "== chat start ==\r\n";
const std::string kEnd = "== chat end ==\r\n";

std::string U(std::string_view key) { return kUserColour + std::string(key); }
std::string S(std::string_view key) { return kSysopColour + std::string(key); }

class ChatTest : public SysopTest {
 protected:
  void SetUp() override {
    SysopTest::SetUp();
    WriteFile("TEXT/CHATSTART", "== chat start ==\r\n");
    WriteFile("TEXT/CHATEND", "== chat end ==\r\n");
    BoardConfigData config;
    config.SetStr(config::TextPath, "TEXT\\");
    config.SetStr(config::UserChatColor, kUserColour);
    config.SetStr(config::SysopChatColor, kSysopColour);
    OpenRemote(UserRecordData{}, config);
  }
  // Alt-C as the sysop presses it; the key it leaves behind.
  static pc::u8 Chat() {
    pc::u8 key = kKeyAltC;
    HoldShift(false);
    EXPECT_TRUE(HandleSysopKey(key));
    return key;
  }
};

TEST_F(ChatTest, CallersKeysAreEchoedInHisColourBetweenTheScreens) {
  HoldShift(true);  // a caller's cursor key must not act as Shift-Up would
  CallerTypes("ab\x1b[A\r\x1b");
  EXPECT_EQ(Chat(), kKeyEsc);
  EXPECT_EQ(Sent(), kStart + U("a") + U("b") + U("\xC8") + "\r\n" + U("\r") + U("\x1b") + kEnd);
  EXPECT_EQ(DoorState.TimeLimit, 60);
  const std::string screen = pc::ScreenDump();
  EXPECT_NE(screen.find("== chat start =="), std::string::npos);
  EXPECT_NE(screen.find("ab"), std::string::npos);
}

TEST_F(ChatTest, WithoutChatScreensThereIsNoBanner) {
  std::filesystem::remove_all(Path("TEXT"));
  CallerTypes("x\x1b");
  Chat();
  EXPECT_EQ(Sent(), U("x") + U("\x1b"));
}

TEST_F(ChatTest, SysopKeysActInsideTheChatAndAreNotEchoed) {
  pc::InjectKeys("\x1bOQ");  // F2
  pc::InjectKeys("\x1b[A");  // Up without Shift: an ordinary key
  pc::InjectKeys("\x1b");
  EXPECT_EQ(Chat(), kKeyEsc);
  EXPECT_EQ(Sent(), kStart + S("\xC8") + S("\x1b") + kEnd);
  EXPECT_EQ(DoorState.BarPage, 2);
  EXPECT_EQ(Row(1).substr(0, 6), " LvL [");
}

TEST_F(ChatTest, ASecondAltCStartsAChatInsideTheChat) {
  for (const char* keys : {"\x1b" "c", "x", "\x1b", "y", "\x1b"}) pc::InjectKeys(keys);
  EXPECT_EQ(Chat(), kKeyEsc);
  EXPECT_EQ(Sent(), kStart + kStart + S("x") + S("\x1b") + kEnd + S("y") + S("\x1b") + kEnd);
}

TEST_F(ChatTest, BackspaceAtColumnOneBlanksTheFirstCharacter) {
  std::filesystem::remove_all(Path("TEXT"));
  DoorPrint("Q\r");
  const int row = pc::CursorRow();
  Sent();
  CallerTypes("\x08\x1b");
  Chat();
  EXPECT_EQ(Sent(), "\x1b[1D " + U("\x08") + U("\x1b"));
  EXPECT_EQ(pc::ScreenChar(0, row), ' ');
  EXPECT_EQ(pc::CursorCol(), 0);
  EXPECT_EQ(pc::CursorRow(), row);
}

}  // namespace
