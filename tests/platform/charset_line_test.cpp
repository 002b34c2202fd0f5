// The caller's character set on his line: the probe at connect and what
// his terminal's answers decide, the translation both ways for a UTF-8
// terminal, and a code page 437 caller's bytes left as they are.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/devices/charset_line.h"
#include "platform/devices/memory_line.h"
#include "support/vpc.h"

using namespace pc;

namespace {

const std::string kProbe = "\x1b[6n\xC2\xB7\x1b[6n";

// An in-memory line that also reports a window and may still be learning
// it, as a telnet line does before the client's NAWS report.
class WindowLine : public MemoryLine {
 public:
  int WindowColumns() const override { return columns; }
  bool Learning() const override { return learning; }
  int columns = 0;
  bool learning = false;
};

class CharsetLineTest : public testing_vpc::VpcTest {
 protected:
  CharsetLine& Open(Charset c) {
    auto inner = std::make_unique<WindowLine>();
    far = inner.get();
    line = std::make_unique<CharsetLine>(std::move(inner), c);
    return *line;
  }
  // What the door reads now, everything the line has.
  std::string DoorReads() {
    std::string out;
    u8 buf[64];
    while (std::size_t n = line->Read(buf, sizeof buf)) out.append(reinterpret_cast<char*>(buf), n);
    return out;
  }
  void DoorSends(const std::string& s) { line->Write(reinterpret_cast<const u8*>(s.data()), s.size()); }
  void Later(LocalMicros us) {
    clock().AdvanceMicros(us);
    line->Service();
  }

  WindowLine* far = nullptr;
  std::unique_ptr<CharsetLine> line;
};

// The two reports the terminal gives decide; the probe's cells are blanked
// and the cursor put back; the door's output waits for the decision and
// keys the caller typed meanwhile reach the door, reports taken out.
TEST_F(CharsetLineTest, TheTerminalsAnswerDecides) {
  struct Case {
    const char* what;
    std::string answers;  // what the caller's terminal sends back
    LocalMicros after;    // when it has, how long until the door looks
    Charset decided;
    std::string cleanup;
    std::string door_reads;
  };
  const Case cases[] = {
      {"UTF-8: the dot took one column", "\x1b[5;1R\x1b[5;2R", 0, Charset::kUtf8, "\x1b[5;1H \x1b[5;1H", ""},
      {"code page 437: two columns", "\x1b[5;1R\x1b[5;3R", 0, Charset::kCp437, "\x1b[5;1H  \x1b[5;1H", ""},
      {"no answer in time", "", 500000, Charset::kCp437, "\b\b  \b\b", ""},
      {"wrapped at the margin", "\x1b[7;80R\x1b[8;2R", 0, Charset::kCp437, "\x1b[7;80H\x1b[K\x1b[7;80H", ""},
      {"one answer only", "\x1b[3;12R", 500000, Charset::kCp437, "\x1b[3;12H\x1b[K\x1b[3;12H", ""},
      {"keys typed around the answers", "k\x1b[12;40Re\x1b[12;41Rl", 0, Charset::kUtf8,
       "\x1b[12;40H \x1b[12;40H", "kel"},
      {"a cursor key while the answers are due", "\x1b[D\x1b[1;1R\x1b[1;3R", 0, Charset::kCp437,
       "\x1b[1;1H  \x1b[1;1H", "\x1b[D"},
      {"not a report after all", "\x1b[12;x\x1b[2;2R\x1b[2;3R", 0, Charset::kUtf8, "\x1b[2;2H \x1b[2;2H",
       "\x1b[12;x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(Charset::kAuto);
    EXPECT_EQ(far->TakeSent(), kProbe);
    EXPECT_TRUE(line->Learning());
    EXPECT_FALSE(line->CanWrite());
    DoorSends("\xFA");  // held until the decision
    Later(100000);
    EXPECT_EQ(far->TakeSent(), "");
    EXPECT_EQ(line->charset(), Charset::kAuto);
    // The answers arrive one byte at a time, as a slow line brings them.
    std::string read;
    for (char b : c.answers) {
      far->CallerSends(std::string(1, b));
      read += DoorReads();
    }
    Later(c.after);
    read += DoorReads();
    EXPECT_EQ(line->charset(), c.decided);
    EXPECT_FALSE(line->Learning());
    EXPECT_TRUE(line->CanWrite());
    EXPECT_EQ(testing::PrintToString(far->TakeSent()),
              testing::PrintToString(c.cleanup + (c.decided == Charset::kUtf8 ? "\xC2\xB7" : "\xFA")));
    EXPECT_EQ(testing::PrintToString(read), testing::PrintToString(c.door_reads));
  }
}

// After the decision nothing the caller sends waits for an answer: a late
// report that arrives whole never reaches the door; every other byte, a
// piece of a report among them, reaches it at once (the door's key reader
// decides what a sequence is by its own timing). A report begun before the
// deadline and not finished by it waits no longer either.
TEST_F(CharsetLineTest, LateAnswersStayOutWithoutHoldingTheCallersKeys) {
  struct Case {
    const char* what;
    std::vector<std::string> reads;  // what comes, each read on its own
    std::vector<std::string> door;   // what the door reads after each
  };
  const Case cases[] = {
      {"whole reports among keys", {"a\x1b[9;1R\x1b[9;3Rb"}, {"ab"}},
      {"a lone ESC", {"\x1b", "x"}, {"\x1b", "x"}},
      {"a cursor key in pieces", {"\x1b", "[", "D"}, {"\x1b", "[", "D"}},
      {"a report in pieces", {"\x1b[9", ";1R"}, {"\x1b[9", ";1R"}},
      {"not a report", {"\x1b[9;x"}, {"\x1b[9;x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(Charset::kAuto);
    Later(CharsetLine::kAnswerMicros);
    EXPECT_EQ(line->charset(), Charset::kCp437);
    for (std::size_t i = 0; i < c.reads.size(); ++i) {
      far->CallerSends(c.reads[i]);
      EXPECT_EQ(testing::PrintToString(DoorReads()), testing::PrintToString(c.door[i])) << "read " << i;
    }
  }
  Open(Charset::kAuto);
  far->CallerSends("\x1b[3;");
  Later(CharsetLine::kAnswerMicros - 1);
  EXPECT_EQ(DoorReads(), "");
  Later(1);
  EXPECT_EQ(testing::PrintToString(DoorReads()), testing::PrintToString(std::string("\x1b[3;")));
  // Long after the probe a report-like sequence is the caller's own key.
  Later(CharsetLine::kLateAnswerMicros);
  far->CallerSends("\x1b[1;2R");
  EXPECT_EQ(DoorReads(), "\x1b[1;2R");
}

// A UTF-8 caller: code page 437 out as the local screen draws it, control
// bytes left alone; UTF-8 in as the code page 437 bytes the door stores.
TEST_F(CharsetLineTest, Utf8CallerGetsGlyphsAndTypesCodePage437) {
  struct Case {
    const char* what;
    std::string door, wire;
  };
  const Case out[] = {
      {"ASCII and controls", "ab\x1b[2J\r\n\x07\b", "ab\x1b[2J\r\n\x07\b"},
      {"the form's cells", "[\xFA\xFA]", "[\xC2\xB7\xC2\xB7]"},
      {"box and block", "\xC4\xDB\xB0", "\xE2\x94\x80\xE2\x96\x88\xE2\x96\x91"},
      {"accents", "\x82\x81", "\xC3\xA9\xC3\xBC"},
      {"the house and 255", "\x7F\xFF", "\xE2\x8C\x82\xC2\xA0"},
  };
  const Case in[] = {
      {"ASCII and controls", "kelda\r\x1b[D\x7F", "kelda\r\x1b[D\x7F"},
      {"accents", "zorv\xC3\xA9", "zorv\x82"},
      {"a dot", "\xC2\xB7", "\xFA"},
      {"three bytes", "\xE2\x96\x88", "\xDB"},
      {"no such character", "\xE2\x82\xAC\xF0\x9F\x98\x80", "??"},
      {"cut short", "\xC3" "a\xE2\x96" "b", "\xC3" "a\xE2\x96" "b"},
      {"cut short after two of three", "\xE2\x82R\xF0\x9F\x98(", "\xE2\x82R\xF0\x9F\x98("},
      {"bytes no UTF-8 terminal sends", "\x82\xFA\xC0\xAF", "\x82\xFA\xC0\xAF"},
      {"overlong", "\xC1\x81\xE0\x81\x81", "\xC1\x81?"},
  };
  Open(Charset::kUtf8);
  EXPECT_EQ(far->TakeSent(), "") << "no probe when the sysop has said";
  EXPECT_FALSE(line->Learning());
  for (const Case& c : out) {
    SCOPED_TRACE(c.what);
    DoorSends(c.door);
    EXPECT_EQ(testing::PrintToString(far->TakeSent()), testing::PrintToString(c.wire));
  }
  for (const Case& c : in) {
    SCOPED_TRACE(c.what);
    std::string read;
    // Whole, and byte by byte.
    far->CallerSends(c.door);
    read = DoorReads();
    EXPECT_EQ(testing::PrintToString(read), testing::PrintToString(c.wire));
    read.clear();
    for (char b : c.door) {
      far->CallerSends(std::string(1, b));
      read += DoorReads();
    }
    EXPECT_EQ(testing::PrintToString(read), testing::PrintToString(c.wire));
  }
}

TEST_F(CharsetLineTest, CodePage437CallerGetsTheBytesAsTheyAre) {
  Open(Charset::kCp437);
  std::string all;
  for (int b = 0; b < 256; ++b) all += char(b);
  DoorSends(all);
  EXPECT_EQ(far->TakeSent(), all);
  far->CallerSends(all);
  EXPECT_EQ(DoorReads(), all);
}

// The window size is the line's; it is waited for no longer than the
// probe's answer would be.
TEST_F(CharsetLineTest, WindowSizeIsWaitedForHalfASecondAtMost) {
  Open(Charset::kCp437);
  far->columns = 100;
  far->learning = true;
  EXPECT_EQ(line->WindowColumns(), 100);
  EXPECT_TRUE(line->Learning());
  Later(CharsetLine::kAnswerMicros - 1);
  EXPECT_TRUE(line->Learning());
  Later(1);
  EXPECT_FALSE(line->Learning());
  Open(Charset::kCp437);
  EXPECT_FALSE(line->Learning()) << "nothing asked, nothing to wait for";
}

// The door hanging up before the answer came: what it sent goes out first.
TEST_F(CharsetLineTest, HangUpSendsWhatWasHeld) {
  Open(Charset::kAuto);
  far->TakeSent();
  line->SetDtr(true);
  DoorSends("bye");
  line->SetDtr(false);
  EXPECT_EQ(far->TakeSent(), "\b\b  \b\bbye");
  EXPECT_EQ(far->hangups(), 1);
}

}  // namespace
