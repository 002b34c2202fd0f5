// The application form run in-process with the sysop typing: the answer
// file byte for byte, the form's layout on the local screen, the title
// screen's choice, the drawings' sizes and the ends of the flow.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <array>
#include <string>
#include <vector>

#include "support/door_fixture.h"
#include "form/application.h"
#include "form/startup.h"
#include "platform/bios/bios.h"
#include "platform/dos/dos.h"
#include "term/ansi.h"
#include "term/door_io.h"
#include "term/door_state.h"

using testing_door::DoorDirTest;
using testing_vpc::HaltLevel;

namespace {

std::string echoed;
void RecordEcho(std::string_view text) { echoed.append(text); }

class FormTest : public DoorDirTest {
 protected:
  void SetUp() override {
    DoorDirTest::SetUp();
    Answers = ApplicationAnswers{};
    AnsiEmulatorReset();
    StartModules();
    echoed.clear();
    SetDoorEchoTap(RecordEcho);
  }
  void TearDown() override {
    SetDoorEchoTap(nullptr);
    DoorDirTest::TearDown();
  }
  // Each answer typed and ended by Enter, as the sysop would.
  static void TypeAnswers(const std::vector<std::string>& answers) {
    for (const auto& a : answers) pc::InjectKeys(a + "\r");
  }
  std::string Report() const {
    auto b = ReadBytes("QUILLON.NFO");
    return std::string(b.begin(), b.end());
  }
};

// The report as the door's answer file must hold it, from the seventeen
// answers in form order.
std::string ExpectedReport(const std::array<std::string, 17>& a) {
  std::vector<std::string> lines = {" ", " ", std::string(35, ' ') + "ZORVANiA pRESENTS!", ""};
  for (const char* logo : PlainLogo) lines.push_back(logo);
  const std::vector<std::string> rest = {
      "",
      "",
      std::string(22, ' ') + "\"THE APPLY PROGRAM FOR EVERY GROUP\"",
      "",
      "",
      "              Made by kelda/zVA. Enjoy this nice door and please",
      "              report all bugs to me, if there are any? ",
      "",
      "",
      "",
      "[HERE iS ANOTHER FOOL APPLYiNG FOR YOUR GROUP]",
      "",
      "hANDLE   : " + a[0],
      "rEAL nAME: " + a[1],
      "aDDRESS  : " + a[2],
      "ziP cODE : " + a[3],
      "hOMEPHONE: " + a[4],
      "",
      "wHAT aRE yOU aPPLYiNG fOR:",
      "# " + a[5],
      "",
      "wHY dO yA wANNA bECOME a mEMBER?:",
      "# " + a[6],
      "",
      "nAME sOME rEFERENCES:",
      "# " + a[7],
      "",
      "yEARS mODEMiNG: " + a[8],
      "yOUR aGE      : " + a[9],
      "",
      "nAME sOME bOARDS yOU viSiT:",
      "#: " + a[10],
      "",
      "",
      "wHAT dO tHESE eXPRESiONS sTAND fOR:",
      "",
      "KRT  : " + a[11],
      "B1X  : " + a[12],
      "MOSS : " + a[13],
      "VNQ  : " + a[14],
      "TZL  : " + a[15],
      "ZVA  : " + a[16],
      "",
      "",
      "",
      "",
      "." + std::string(76, '-') + ".",
      "|" + std::string(21, ' ') + "Coder: kelda  Graphics/layout: kelda" + std::string(19, ' ') + "|",
      "`" + std::string(76, '-') + "\xEF",
  };
  lines.insert(lines.end(), rest.begin(), rest.end());
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

TEST_F(FormTest, AnswersEndUpInTheReportByteForByte) {
  struct Run {
    const char* name;
    std::vector<std::string> typed;
    std::array<std::string, 17> stored;
  };
  const std::vector<Run> runs = {
      {"Enter on every field gives label-only lines", std::vector<std::string>(17, ""), {}},
      {"typed answers, upper-cased, bytes as typed",
       {"kelda", "k. elda", "main st. 1", "1234", "555-1234", "member", "fun", "zorvania",
        "12", "19", "the dome", "krt?", "b1x", "moss", "vnq", "tzl", "zorv\xC3\xA9"},  // é
       {"KELDA", "K. ELDA", "MAIN ST. 1", "1234", "555-1234", "MEMBER", "FUN", "ZORVANIA",
        "12", "19", "THE DOME", "KRT?", "B1X", "MOSS", "VNQ", "TZL", "ZORV\x82"}},
      {"overflow replaces the last cell",
       {"", "", "", "123456", "", "", "", "", "1999", "", "", "", "", "", "", "", ""},
       {"", "", "", "1236", "", "", "", "", "19", "", "", "", "", "", "", "", ""}},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.name);
    DoorStateReset();
    Answers = ApplicationAnswers{};
    pc::rt::ResetRuntime();
    pc::rt::SetExitHook([](int level) { throw testing_vpc::Halted{level}; });
    StartModules();
    TypeAnswers(r.typed);
    EXPECT_EQ(HaltLevel([] { QuillonForm(); }), 0);
    EXPECT_EQ(testing::PrintToString(Report()), testing::PrintToString(ExpectedReport(r.stored)));
  }
}

// Each call as the board makes it: a fresh door over the same directory.
void NextCall() {
  DoorStateReset();
  Answers = ApplicationAnswers{};
  pc::rt::ResetRuntime();
  pc::rt::SetExitHook([](int level) { throw testing_vpc::Halted{level}; });
  StartModules();
}

// The log keeps every complete report whole, in call order, and owner-only;
// a later call that ends inside the form cuts the answer file but takes
// nothing from the log.
TEST_F(FormTest, EveryCompleteReportIsLoggedAndNoLaterCallLosesIt) {
  mode_t old_mask = umask(022);
  std::array<std::string, 17> first{}, second{};
  first[0] = "KELDA";
  second[0] = "ZORVANIA";
  second[16] = "LAST";
  const std::string blank2 = " \r\n \r\n";

  TypeAnswers({"kelda", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", ""});
  EXPECT_EQ(HaltLevel([] { QuillonForm(); }), 0);
  EXPECT_EQ(Report(), ExpectedReport(first));
  NextCall();
  TypeAnswers({"zorvania", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "last"});
  EXPECT_EQ(HaltLevel([] { QuillonForm(); }), 0);
  auto log = ReadBytes("QUILLON.LOG");
  EXPECT_EQ(testing::PrintToString(std::string(log.begin(), log.end())),
            testing::PrintToString(ExpectedReport(first) + ExpectedReport(second)));

  // The third caller stops typing at the first field: the inactivity
  // timeout ends the call.
  NextCall();
  pc::InjectKeys("half");
  EXPECT_EQ(HaltLevel([] { QuillonForm(); }), 0);
  umask(old_mask);
  EXPECT_EQ(Report(), blank2);
  EXPECT_EQ(ReadBytes("QUILLON.LOG"), log);
  for (const char* name : {"QUILLON.NFO", "QUILLON.LOG"}) {
    struct stat st;
    ASSERT_EQ(stat(Path(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
}

// Permissions the sysop gave the answer file stay; another user's link at
// its name is not followed, and what it points at stays as it was.
TEST_F(FormTest, TheAnswerFileKeepsTheSysopsModeAndIgnoresAnotherUsersLink) {
  WriteBytes("QUILLON.NFO", {'o', 'l', 'd'});
  ASSERT_EQ(chmod(Path("QUILLON.NFO").c_str(), 0640), 0);
  TypeAnswers(std::vector<std::string>(17, ""));
  EXPECT_EQ(HaltLevel([] { QuillonForm(); }), 0);
  struct stat st;
  ASSERT_EQ(stat(Path("QUILLON.NFO").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Report(), ExpectedReport({}));

  WriteBytes("victim", {'k', 'e', 'e', 'p'});
  std::filesystem::remove(Path("QUILLON.NFO"));
  ASSERT_EQ(symlink(Path("victim").c_str(), Path("QUILLON.NFO").c_str()), 0);
  uid_t other = geteuid() == 65534 ? 65533 : 65534;
  if (lchown(Path("QUILLON.NFO").c_str(), other, other) != 0) GTEST_SKIP() << "cannot give a link to another user";
  NextCall();
  TypeAnswers(std::vector<std::string>(17, ""));
  HaltLevel([] { QuillonForm(); });
  EXPECT_EQ(ReadBytes("victim"), (std::vector<pc::u8>{'k', 'e', 'e', 'p'}));
  EXPECT_TRUE(std::filesystem::is_symlink(Path("QUILLON.NFO")));
}

// The answer file changes whole or not at all: a write that cannot finish
// (here the file size limit stops it half-way, as a full disk or a kill
// would) leaves the two lines it held, and no new file beside it. A log
// that cannot take the report is named and costs the call nothing.
TEST_F(FormTest, TheAnswerFileIsTheTwoLinesOrTheWholeReport) {
  struct Case {
    const char* what;
    bool log_is_directory;
    rlim_t size_limit;  // 0: none
    int level;
    bool whole;
    const char* said;
  };
  const Case cases[] = {
      {"QUILLON.LOG a directory", true, 0, 0, true, "QUILLON.LOG could not take this report: "},
      {"the write stopped half-way", false, 1000, 101, false, "QUILLON.NFO could not be written: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NextCall();
    for (const auto& entry : std::filesystem::directory_iterator(Path(""))) std::filesystem::remove_all(entry.path());
    if (c.log_is_directory) std::filesystem::create_directory(Path("QUILLON.LOG"));
    DoorState.TrapErrors = 0;
    TypeAnswers({"kelda", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "zva"});
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    if (c.size_limit) {
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit limit = before;
      limit.rlim_cur = c.size_limit;
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    pc::dos::SetStderrCopy(true);
    testing::internal::CaptureStderr();
    const int level = HaltLevel([] { QuillonForm(); });
    const std::string err = testing::internal::GetCapturedStderr();
    pc::dos::SetStderrCopy(false);
    setrlimit(RLIMIT_FSIZE, &before);
    EXPECT_EQ(level, c.level);
    std::array<std::string, 17> stored{};
    stored[0] = "KELDA";
    stored[16] = "ZVA";
    EXPECT_EQ(testing::PrintToString(Report()),
              testing::PrintToString(c.whole ? ExpectedReport(stored) : std::string(" \r\n \r\n")));
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    if (c.whole) {
      EXPECT_NE(echoed.find("ZVA bRiNGS"), std::string::npos) << "no closing screen";
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Path(""))) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"QUILLON.LOG", "QUILLON.NFO"})) << "a replacement was left beside";
  }
}

TEST_F(FormTest, EscLeavesAFieldEmptyAndTheFormGoesOn) {
  pc::InjectKeys("kelda\r");
  pc::InjectKeys("typed then dropped\x1b");
  pc::InjectKeys("street\r");
  TypeAnswers(std::vector<std::string>(14, ""));
  EXPECT_EQ(HaltLevel([] { QuillonForm(); }), 0);
  std::array<std::string, 17> stored{};
  stored[0] = "KELDA";
  stored[2] = "STREET";
  EXPECT_EQ(testing::PrintToString(Report()), testing::PrintToString(ExpectedReport(stored)));
}

TEST_F(FormTest, AboutLineAndClosingScreen) {
  TypeAnswers(std::vector<std::string>(17, ""));
  EXPECT_EQ(HaltLevel([] { QuillonForm(); }), 0);
  const std::string credit = " qUiLLON v1.o2 fOR pC-eXPRESS by kelda of ZORVANiA!    ";
  EXPECT_EQ(DoorState.AboutLine.str(), " " + std::string(14, ' ') + credit + std::string(15, ' '));
  EXPECT_EQ(DoorState.AboutLine.size(), 85u);
  const std::string screen = ScreenText();
  EXPECT_NE(screen.find("                ZVA bRiNGS yOU tHiS eXCELLENT aPPLY dOOR!!.."), std::string::npos);
  EXPECT_NE(screen.find("                             Coding: kelda^zva"), std::string::npos);
  EXPECT_EQ(DoorState.AnsiOn, 1);
}

TEST_F(FormTest, TitleScreenFollowsTheCallersAnsiButTheFormIsInColour) {
  WriteBytes("DEMO.ANS", {'a', 'n', 's', '-', 't', 'i', 't', 'l', 'e'});
  WriteBytes("DEMO.ASC", {'a', 's', 'c', '-', 't', 'i', 't', 'l', 'e'});
  pc::InjectKeys(" ");  // ends the title's wait
  TypeAnswers(std::vector<std::string>(17, ""));
  EXPECT_EQ(HaltLevel([] { QuillonForm(); }), 0);  // no drop file: ANSI off
  const std::size_t title = echoed.find("asc-title");
  ASSERT_NE(title, std::string::npos);
  EXPECT_EQ(echoed.find("ans-title"), std::string::npos);
  EXPECT_EQ(echoed.find("\x1b[0;1;34m"), echoed.find("\x1b[0;1;34mhANDLE: "));  // first colour: the form
  EXPECT_GT(echoed.find("\x1b[0;1;34mhANDLE: "), title);
}

// The rows of the form's table on the local screen, whatever the caller's
// window: drawn by the wrap at 80 columns, or for a caller of another
// known width with each row ended by a cursor position at the next one.
TEST_F(FormTest, FormRowsStandAtTheirRowsForEveryCallerWidth) {
  for (int width : {0, 80, 100, 60}) {
    SCOPED_TRACE(testing::Message() << "caller width " << width);
    DoorState.AnsiOn = 1;
    DoorClrScr();
    DoorGotoXY(1, 12);
    echoed.clear();
    DrawForm(width);
    std::size_t from = 0;
    for (int row = 13; row <= 21; ++row) {
      const std::string to_row = "\x1b[" + std::to_string(row) + ";1H";
      const std::size_t at = echoed.find(to_row, from);
      if (width == 0 || width == 80) {
        EXPECT_EQ(at, std::string::npos) << "the wrap makes row " << row;
      } else {
        ASSERT_NE(at, std::string::npos) << "row " << row << " is not started in order";
        from = at;
      }
    }
    const std::string dot = "\xC2\xB7";  // code page 437 250 on screen
    auto cells = [&](int n) {
      std::string s = "[";
      for (int i = 0; i < n; ++i) s += dot;
      return s + "]";
    };
    const std::vector<std::string> rows = {
        "hANDLE: " + cells(28) + " rEALNAME: " + cells(29),
        "aDDRESS: " + cells(27) + " ziPCODE: " + cells(4) + " hOMEPHONE: " + cells(12),
        "wHAT aRE yOU aPPLYiNG fOR: " + cells(51),
        "wHY dO yOU wANNA bECOME a mEMBER?: " + cells(43),
        "nAME sOME rEFERENCES: " + cells(56),
        "yEARS mODEMiNG: " + cells(2) + "  aGE: " + cells(2) + std::string(49, ' '),
        "nAME sOME bOARDS yOU viSiT: " + cells(50),
        "sAY wHAT tHiS eXPRESiONS sTAND fOR:" + std::string(45, ' '),
        "KRT: " + cells(17) + "  B1X: " + cells(17) + "  MOSS: " + cells(17) + "   ",
        "VNQ: " + cells(17) + "  TZL: " + cells(17) + "  ZVA:  " + cells(17) + "   ",
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(pc::ScreenRowText(int(11 + i)), rows[i]) << "row " << 12 + i;
    }

    for (const FormField& f : FormFields) {
      SCOPED_TRACE(testing::Message() << "field at " << int(f.column) << "," << int(f.row));
      const int x = f.column - 1, y = f.row - 1;
      EXPECT_EQ(pc::ScreenChar(x - 1, y), '[');
      EXPECT_EQ(pc::ScreenAttr(x - 1, y), 0x08);
      for (int i = 0; i < f.maximum; ++i) EXPECT_EQ(pc::ScreenChar(x + i, y), 250);
      EXPECT_EQ(pc::ScreenChar(x + f.maximum, y), ']');
      EXPECT_EQ(pc::ScreenAttr(x - 3, y), 0x09);  // the label's ": "
    }
  }
}

// The template's colour changes and texts in the order they are sent:
// each step's colours, then its text, never a line end.
TEST_F(FormTest, FormTemplateSendsItsColoursBeforeEachText) {
  const std::string blue = "\x1b[0;1;34m", grey = "\x1b[0;1;30m";
  auto t = [](int n) { return "[" + std::string(std::size_t(n), '\xFA') + "]"; };
  const std::string b = " ";
  std::string want = blue + "hANDLE: " + grey + grey + t(28) + grey + blue + " rEALNAME: " + grey + t(29) +
                     blue + "aDDRESS: " + grey + t(27) + blue + " ziPCODE: " + grey + t(4) + b + blue +
                     "hOMEPHONE: " + grey + t(12) + blue + "wHAT aRE yOU aPPLYiNG fOR:" + grey + b + t(51) +
                     blue + "wHY dO yOU wANNA bECOME a mEMBER?: " + grey + t(43) + blue +
                     "nAME sOME rEFERENCES: " + grey + t(56) + blue + "yEARS mODEMiNG: " + grey + t(2) + b +
                     blue + " aGE: " + grey + t(2) + std::string(49, ' ') + blue +
                     "nAME sOME bOARDS yOU viSiT: " + grey + t(50) + blue +
                     "sAY wHAT tHiS eXPRESiONS sTAND fOR:" + std::string(45, ' ');
  for (const char* label : {"KRT: ", " B1X: ", " MOSS: ", "  VNQ: ", " TZL: ", " ZVA:  "})
    want += blue + label + grey + t(17) + b;
  DoorState.AnsiOn = 1;
  echoed.clear();
  DrawForm();
  EXPECT_EQ(testing::PrintToString(echoed), testing::PrintToString(want));
}

// What the caller sees around the form, in order: the cleared screen and
// the title's place, the colours set before the logo, and the closing screen
// after the last field is redrawn.
TEST_F(FormTest, FlowSendsItsScreensInOrder) {
  TypeAnswers(std::vector<std::string>(17, ""));
  EXPECT_EQ(HaltLevel([] { QuillonForm(); }), 0);
  const std::string head = "\x1b[2J\x1b[H\r\n\r\n\x1b[2J\x1b[H\x1b[40m\x1b[0;1;30m\x1b[0;1;30m \r\n";
  EXPECT_EQ(testing::PrintToString(echoed.substr(0, head.size())), testing::PrintToString(head));
  const std::string logo_end = std::string(64, ' ') + "\r\n\r\n\x1b[0;1;34mhANDLE: ";
  EXPECT_NE(echoed.find(logo_end), std::string::npos);

  std::string tail = "\x1b[0;1;30m\x1b[21;60H\x1b[0;36m\x1b[2J\x1b[H" + std::string(26, ' ') + "\r\n\x1b[0;37m" +
                     "                ZVA bRiNGS yOU tHiS eXCELLENT aPPLY dOOR!!.. \r\n\x1b[0;1;30m";
  for (const char* line : ClosingArt) tail += std::string(line) + "\r\n";
  tail += "\x1b[0;37m                             Coding: kelda^zva                       \r\n\r\n";
  ASSERT_GE(echoed.size(), tail.size());
  EXPECT_EQ(testing::PrintToString(echoed.substr(echoed.size() - tail.size())), testing::PrintToString(tail));
}

// When each screen reached the local screen, by the door's clock.
pc::LocalMicros title_at, form_at;
void TimeScreens(std::string_view text) {
  echoed.append(text);
  if (text.find("the title") != std::string_view::npos) title_at = pc::Pc().clock().Now();
  if (text.find("hANDLE: ") != std::string_view::npos) form_at = pc::Pc().clock().Now();
}
// The sysop who waits for the form before he types.
void TypeOnceTheFormShows(std::string_view text) {
  TimeScreens(text);
  if (text.find("hANDLE: ") != std::string_view::npos) pc::InjectKeys("kelda\r" + std::string(16, '\r'));
}

// The title screen stays 3 s unless a key is pressed, and that key, with
// what follows it, is the first field's (type-ahead); a sysop key acts and
// the wait goes on; without a title there is nothing to wait for. The
// rest of the answers is typed once the form shows.
TEST_F(FormTest, TitleStaysThreeSecondsOrUntilAKey) {
  struct Case {
    const char* what;
    bool title;
    const char* typed_first;  // before the door starts
    pc::LocalMicros least, most;
    const char* handle;
  };
  const Case cases[] = {
      {"nobody types: 3 s", true, "", 3000000, 3500000, "KELDA"},
      {"a key ends the wait at once and is kept", true, "z", 0, 100000, "ZKELDA"},
      {"every key typed ahead is kept", true, "zva", 0, 100000, "ZVAKELDA"},
      {"a sysop key (F1) acts, the wait goes on", true, "\x1bOP", 3000000, 3500000, "KELDA"},
      {"no title, no wait", false, "", 0, 100000, "KELDA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorStateReset();
    Answers = ApplicationAnswers{};
    pc::rt::ResetRuntime();
    pc::rt::SetExitHook([](int level) { throw testing_vpc::Halted{level}; });
    StartModules();
    std::filesystem::remove(Path("DEMO"));
    if (c.title) WriteBytes("DEMO", {'t', 'h', 'e', ' ', 't', 'i', 't', 'l', 'e'});
    title_at = form_at = 0;
    const pc::LocalMicros start = clock().Now();
    pc::InjectKeys(c.typed_first);
    SetDoorEchoTap(TypeOnceTheFormShows);
    EXPECT_EQ(HaltLevel([] { QuillonForm(); }), 0);
    ASSERT_NE(form_at, 0);
    const pc::LocalMicros waited = form_at - (c.title ? title_at : start);
    EXPECT_GE(waited, c.least);
    EXPECT_LE(waited, c.most);
    EXPECT_NE(Report().find("hANDLE   : " + std::string(c.handle) + "\r\n"), std::string::npos) << Report();
  }
}

TEST_F(FormTest, FieldIsTypedInLightGreyAndRedrawnInDarkGrey) {
  pc::InjectKeys("ab\r");
  TypeAnswers(std::vector<std::string>(16, ""));
  EXPECT_EQ(HaltLevel([] { QuillonForm(); }), 0);
  const std::string light = "\x1b[12;10H\x1b[0;37m", dark = "\x1b[0;1;30m\x1b[12;10HAB";
  const std::size_t typed = echoed.find(light);
  ASSERT_NE(typed, std::string::npos);
  EXPECT_NE(echoed.find("AB" + std::string(26, ' ') + "\r\n" + dark, typed), std::string::npos);
}

// Codes and macros a caller types are his words: stored and shown exactly
// as typed, never acted on (no colour change, no cleared screen, no sysop's
// name).
TEST_F(FormTest, TypedCodesAreStoredAndShownAsTyped) {
  const std::vector<std::string> typed = {"@sysop@|04", "@cls@", "@x4f|pn"};
  const std::vector<std::string> upper = {"@SYSOP@|04", "@CLS@", "@X4F|PN"};
  TypeAnswers(typed);
  TypeAnswers(std::vector<std::string>(17 - typed.size(), ""));
  EXPECT_EQ(HaltLevel([] { QuillonForm(); }), 0);
  std::array<std::string, 17> stored{};
  for (std::size_t i = 0; i < upper.size(); ++i) stored[i] = upper[i];
  EXPECT_EQ(testing::PrintToString(Report()), testing::PrintToString(ExpectedReport(stored)));
  const std::string form_start = "\x1b[12;10H\x1b[0;37m";
  const std::size_t from = echoed.find(form_start);
  ASSERT_NE(from, std::string::npos);
  const std::string dark = "\x1b[0;1;30m";
  const char* places[] = {"\x1b[12;10H", "\x1b[12;51H", "\x1b[13;11H"};
  for (std::size_t i = 0; i < upper.size(); ++i) {
    SCOPED_TRACE(upper[i]);
    EXPECT_NE(echoed.find(dark + places[i] + upper[i], from), std::string::npos) << "redrawn as typed";
  }
  const std::size_t closing = echoed.find("ZVA bRiNGS", from);
  EXPECT_EQ(echoed.find("\x1b[2J", from), echoed.rfind("\x1b[2J", closing))
      << "something before the closing screen cleared it: a typed @CLS@";
}

TEST_F(FormTest, WriteErrorOnTheAnswerFileIsRuntimeError101) {
  ASSERT_EQ(symlink("/dev/full", Path("QUILLON.NFO").c_str()), 0);
  DoorState.TrapErrors = 0;
  TypeAnswers(std::vector<std::string>(17, ""));
  EXPECT_EQ(HaltLevel([] { QuillonForm(); }), 101);
}

// With the codes expanded a logo line must still fit in one print with its
// line end, or a cut sequence would show as text.
TEST_F(FormTest, LogoLinesKeepTheirLineEndsOnceExpanded) {
  DoorState.AnsiOn = 1;
  for (const char* line : ScreenLogo) {
    echoed.clear();
    DoorPrintLn(line);
    ASSERT_GE(echoed.size(), 2u);
    EXPECT_EQ(echoed.substr(echoed.size() - 2), "\r\n") << line;
  }
}

// Strips @X codes: what the logo shows on screen.
std::string Visible(std::string_view line, std::vector<std::string>& codes) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line.substr(i, 2) == "@X" && i + 3 < line.size()) {
      codes.emplace_back(line.substr(i + 2, 2));
      i += 3;
    } else {
      out += line[i];
    }
  }
  return out;
}

TEST_F(FormTest, DrawingsHaveTheirSizesColoursAndTexts) {
  std::vector<std::string> codes;
  for (const char* line : ScreenLogo) EXPECT_EQ(Visible(line, codes).size(), 77u) << line;
  for (const auto& c : codes) EXPECT_TRUE(c == "01" || c == "07" || c == "08" || c == "09") << c;
  for (const char* want : {"01", "07", "08", "09"}) EXPECT_NE(std::find(codes.begin(), codes.end(), want), codes.end());
  const std::string last = Visible(ScreenLogo[kLogoLines - 1], codes);
  EXPECT_NE(last.find("ZORVANiA"), std::string::npos);
  EXPECT_NE(last.find("qUiLLON"), std::string::npos);
  EXPECT_NE(last.find("v1.o2"), std::string::npos);

  for (const char* line : PlainLogo) {
    const std::string s = line;
    EXPECT_EQ(s.size(), 77u) << s;
    for (char c : s) EXPECT_TRUE(pc::u8(c) >= 0x20 && pc::u8(c) < 0x7F) << s;
  }
  const std::string plain_last = PlainLogo[kLogoLines - 1];
  EXPECT_NE(plain_last.find("qUiLLON v1.o2"), std::string::npos);

  std::string used;
  for (const char* line : ClosingArt) {
    const std::string s = line;
    EXPECT_EQ(s.size(), 69u) << s;
    for (char c : s) {
      const pc::u8 b = pc::u8(c);
      EXPECT_TRUE((b >= 0x20 && b < 0x7F) || b == 196 || b == 172 || b == 239) << int(b);
      if (b >= 0x80) used += c;
    }
  }
  for (char c : {'\xC4', '\xAC', '\xEF'}) EXPECT_NE(used.find(c), std::string::npos) << int(pc::u8(c));
}

}  // namespace
