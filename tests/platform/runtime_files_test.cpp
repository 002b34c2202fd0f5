// The runtime's files: typed record files over DOS, and the text-file layer
// with its driver hooks, both through a recording driver and through the
// runtime's own DOS driver.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/vpc.h"

using namespace pc;
using testing_vpc::VpcTest;

namespace fs = std::filesystem;

namespace {

// A fresh host directory per test; DOS reaches it by its absolute path.
class FilesTest : public VpcTest {
 protected:
  void SetUp() override {
    VpcTest::SetUp();
    // Short: a file record keeps at most 79 characters of a name.
    static int n = 0;
    // The process id keeps test programs running side by side apart, and the counter keeps the
    // tests of one program apart.
    dir_ = fs::temp_directory_path() / ("qrt-" + std::to_string(::getpid()) + "-" + std::to_string(++n));
    // An earlier process with the same id may have left files here, and some tests need a name to
    // be missing.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    VpcTest::TearDown();
    fs::remove_all(dir_);
  }
  std::string Name(const std::string& file) const { return (dir_ / file).string(); }
  std::string Contents(const std::string& file) const {
    // Binary mode returns CR LF and Ctrl-Z byte for byte. This stream reads the file on the host,
    // so text still waiting in a record's buffer does not show.
    std::ifstream in(dir_ / file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Put(const std::string& file, const std::string& bytes) const {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the runtime opens it.
    std::ofstream(dir_ / file, std::ios::binary) << bytes;
  }

  fs::path dir_;
};

// ---- record files -------------------------------------------------------------

TEST_F(FilesTest, RecordFileRoundTripInWholeRecords) {
  // The drop files' record sizes: one 1704-byte record, read back in place.
  std::vector<u8> rec(1704), back(1704);
  // The pattern repeats only after 256 bytes, so data shifted by a few bytes would not compare
  // equal.
  for (std::size_t i = 0; i < rec.size(); ++i) rec[i] = u8(i * 7);
  rt::FileRec f;
  rt::Assign(f, Name("PCEDOOR.DAT"));
  // The size given here is the unit for Seek and the block calls: Seek to 1 means byte 1704, and a
  // count of 1 moves 1704 bytes.
  rt::Rewrite(f, 1704);
  std::vector<u8> zeros(1704, 0);
  rt::BlockWrite(f, zeros.data(), 1);
  rt::BlockWrite(f, zeros.data(), 1);
  rt::Seek(f, 1);
  // Overwrites the second zero record instead of adding a third, so the file stays at 2 * 1704 =
  // 3408 bytes.
  rt::BlockWrite(f, rec.data(), 1);
  rt::Close(f);
  ASSERT_EQ(rt::IOResult(), 0);
  EXPECT_EQ(fs::file_size(dir_ / "PCEDOOR.DAT"), 2 * 1704u);

  // The record keeps its name after Close, so it opens again without another Assign.
  rt::Reset(f, 1704);
  rt::Seek(f, 1);
  rt::BlockRead(f, back.data(), 1);
  rt::Close(f);
  EXPECT_EQ(rt::IOResult(), 0);
  EXPECT_EQ(back, rec);

  // A record bigger than one DOS transfer goes through whole.
  std::vector<u8> big(15211 * 5);
  // Mixing in the next higher byte makes neighbouring 256-byte blocks differ: index 0 gives 0,
  // index 256 gives 1.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = u8(i ^ (i >> 8));
  rt::Rewrite(f, 15211);
  // 5 * 15211 is 76055 bytes, more than the 65535 that a 16-bit DOS byte count can express.
  rt::BlockWrite(f, big.data(), 5);
  // Rewrite leaves the file open for reading too, so the data can be read back without a Reset.
  rt::Seek(f, 0);
  std::vector<u8> big_back(big.size());
  rt::BlockRead(f, big_back.data(), 5);
  rt::Close(f);
  EXPECT_EQ(rt::IOResult(), 0);
  EXPECT_EQ(big_back, big);
}

TEST_F(FilesTest, RecordFileErrorsAreLeftInInOutRes) {
  Put("HALF.DAT", std::string(150, 'x'));  // one and a half records of 100
  // Sized for the largest case, which moves three records of 100 bytes.
  u8 buf[300];
  struct Case {
    const char* what;
    std::string name;
    void (*op)(rt::FileRec&, u8*);
    int error;
  };
  const Case cases[] = {
      {"missing file", Name("NONE.DAT"), [](rt::FileRec& f, u8*) { rt::Reset(f, 100); }, 2},
      {"seek on a closed file", Name("HALF.DAT"), [](rt::FileRec& f, u8*) { rt::Seek(f, 0); }, 103},
      {"read on a closed file", Name("HALF.DAT"), [](rt::FileRec& f, u8* b) { rt::BlockRead(f, b, 1); }, 103},
      {"write on a closed file", Name("HALF.DAT"), [](rt::FileRec& f, u8* b) { rt::BlockWrite(f, b, 1); }, 103},
      {"close of a closed file", Name("HALF.DAT"), [](rt::FileRec& f, u8*) { rt::Close(f); }, 103},
      {"read past the end", Name("HALF.DAT"),
       [](rt::FileRec& f, u8* b) {
         // The open succeeds; of the two records asked for, the 150 bytes hold only one whole one,
         // and the short count becomes error 100.
         rt::Reset(f, 100);
         rt::BlockRead(f, b, 2);
       },
       100},
      {"disk full", "/dev/full",
       [](rt::FileRec& f, u8* b) {
         // The Linux device /dev/full opens normally but fails writes for lack of space, so the
         // error comes from BlockWrite.
         rt::Reset(f, 100);
         rt::BlockWrite(f, b, 3);
       },
       101},
      {"read-only open refuses writes", Name("HALF.DAT"),
       [](rt::FileRec& f, u8* b) {
         // The read-only access does not stop the Reset; the refusal comes with the write.
         rt::FileMode = 0x40;  // read, deny none
         rt::Reset(f, 100);
         rt::BlockWrite(f, b, 1);
       },
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The last case changes this global, so setting it each round keeps the cases independent of
    // their order.
    rt::FileMode = 2;
    rt::FileRec f;
    rt::Assign(f, c.name);
    c.op(f, buf);
    EXPECT_EQ(rt::IOResult(), c.error);
    // A failed transfer leaves the file open. Closing one that never opened would leave a 103
    // pending for the next case.
    if (f.mode == rt::fmInOut) rt::Close(f);
  }
}

TEST_F(FilesTest, ResetOpensWithFileModeAndFileModeStartsReadWrite) {
  EXPECT_EQ(rt::FileMode, 2);
  Put("SHARED.DAT", std::string(10, 'a'));
  rt::FileRec holder, other;
  rt::Assign(holder, Name("SHARED.DAT"));
  rt::Assign(other, Name("SHARED.DAT"));
  rt::FileMode = 0x12;  // read/write, deny read and write
  rt::Reset(holder, 1);
  ASSERT_EQ(rt::IOResult(), 0);
  // This open denies nothing itself; it fails because the holder's mode denies others.
  rt::FileMode = 0x40;
  rt::Reset(other, 1);
  EXPECT_EQ(rt::IOResult(), 5);  // DOS refuses the open: access denied
  rt::Close(holder);
  // With the holder closed, the same open passes, and the refused attempt has left the record
  // usable without a new Assign.
  rt::Reset(other, 1);
  EXPECT_EQ(rt::IOResult(), 0);
  rt::Close(other);
}

// ---- text files through a recording driver ----------------------------------

std::vector<std::string> g_calls;
// The driver hooks are plain functions that get only the text record, so the fake device keeps its
// state in globals, which DriverTest::SetUp resets before each test.
std::string g_source;       // what the fake device has to read
std::size_t g_source_pos = 0;
std::string g_sink;         // what it was given to write
int g_open_result = 0;

std::string ModeName(u16 m) {
  switch (m) {
    case rt::fmClosed: return "closed";
    case rt::fmInput: return "input";
    case rt::fmOutput: return "output";
    case rt::fmInOut: return "inout";
  }
  return "?";
}

// A read hook fills at most buf_size bytes, then sets buf_pos to the start and buf_end to the
// count. A count of 0 tells the runtime that the input has ended.
int FakeRead(rt::TextRec& t) {
  g_calls.push_back("read");
  std::size_t n = std::min<std::size_t>(t.buf_size, g_source.size() - g_source_pos);
  g_source.copy(reinterpret_cast<char*>(t.buf_ptr), n, g_source_pos);
  g_source_pos += n;
  t.buf_pos = 0;
  t.buf_end = u16(n);
  return 0;
}
// On output buf_pos is the number of bytes waiting. Setting it to 0 reports them as taken;
// StuckWrite below shows what happens otherwise.
int FakeWrite(rt::TextRec& t) {
  g_calls.push_back("write " + std::to_string(t.buf_pos));
  g_sink.append(reinterpret_cast<const char*>(t.buf_ptr), t.buf_pos);
  t.buf_pos = 0;
  return 0;
}
// Logs itself and then writes, so one flush leaves two entries in g_calls, even with an empty
// buffer ("write 0").
int FakeFlush(rt::TextRec& t) {
  g_calls.push_back("flush");
  return FakeWrite(t);
}
int FakeClose(rt::TextRec&) {
  g_calls.push_back("close");
  return 0;
}
// Picks the other hooks from the mode the runtime asks for. It leaves flush_func alone, so a test
// that wants flushing sets that itself.
int FakeOpen(rt::TextRec& t) {
  g_calls.push_back("open " + ModeName(t.mode) + " " + std::to_string(t.buf_pos) + "/" + std::to_string(t.buf_end));
  if (g_open_result) return g_open_result;
  t.inout_func = t.mode == rt::fmInput ? FakeRead : FakeWrite;
  // AppendText opens with fmInOut; the driver turns that into fmOutput once the file is ready for
  // writing.
  if (t.mode == rt::fmInOut) t.mode = rt::fmOutput;
  t.close_func = FakeClose;
  return 0;
}

class DriverTest : public VpcTest {
 protected:
  void SetUp() override {
    VpcTest::SetUp();
    g_calls.clear();
    g_source.clear();
    g_source_pos = 0;
    g_sink.clear();
    g_open_result = 0;
    rt::AssignText(t_, "FAKE");
    // Has to follow AssignText, which installs the runtime's own DOS driver in the record.
    t_.open_func = FakeOpen;
    t_.buf_pos = 99;  // opening starts with an empty buffer
    t_.buf_end = 99;
  }
  std::string ReadAll() {
    std::string s;
    // An int keeps the end mark -1 apart from the characters.
    for (int c; (c = rt::ReadChar(t_)) >= 0;) s += char(c);
    return s;
  }
  rt::TextRec t_;
};

TEST_F(DriverTest, ReadingRefillsThroughTheDriverAndStopsAtCtrlZ) {
  // The 138 bytes take two reads, 128 and then 10. The literal is split after \x1A because the "a"
  // of "after" would otherwise count as another hex digit.
  g_source = std::string(130, 'a') + "bc\x1A" + "after";
  rt::ResetText(t_);
  EXPECT_EQ(t_.mode, rt::fmInput);
  EXPECT_EQ(rt::PeekChar(t_), 'a');
  EXPECT_EQ(rt::PeekChar(t_), 'a');  // peeking takes nothing
  EXPECT_EQ(ReadAll(), std::string(130, 'a') + "bc");
  EXPECT_TRUE(rt::EofText(t_));
  EXPECT_EQ(rt::ReadChar(t_), -1);  // the end stays the end
  rt::CloseText(t_);
  EXPECT_EQ(t_.mode, rt::fmClosed);
  EXPECT_EQ(rt::IOResult(), 0);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"open input 0/0", "read", "read", "close"}));

  // Without a Ctrl-Z the end is where the driver has nothing more.
  g_calls.clear();
  g_source = "xy";
  g_source_pos = 0;
  rt::ResetText(t_);
  EXPECT_EQ(ReadAll(), "xy");
  EXPECT_TRUE(rt::EofText(t_));
  // The first read brings "xy", the second brings nothing and ends ReadAll, and the third is
  // EofText asking again: an empty read is not remembered as the end.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"open input 0/0", "read", "read", "read"}));
}

TEST_F(DriverTest, WritingEmptiesTheBufferWhenFullAndFlushesOnlyWithAFlushHook) {
  // No flush hook: the buffer keeps what it holds until it is full or the
  // file is closed.
  rt::RewriteText(t_);
  rt::WriteText(t_, std::string(100, 'x'));
  // With its CR LF this line makes 132 bytes in all. The first 128 go out when the buffer fills;
  // two "y" and the line end wait for the close.
  rt::WriteLnText(t_, std::string(30, 'y'));
  EXPECT_EQ(g_calls, (std::vector<std::string>{"open output 0/0", "write 128"}));
  rt::CloseText(t_);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"open output 0/0", "write 128", "write 4", "close"}));
  EXPECT_EQ(g_sink, std::string(100, 'x') + std::string(30, 'y') + "\r\n");
  EXPECT_EQ(t_.mode, rt::fmClosed);

  // A flush hook runs once after every write call.
  g_calls.clear();
  g_sink.clear();
  rt::AppendText(t_);
  t_.flush_func = FakeFlush;
  rt::WriteText(t_, "one");
  rt::WriteLnText(t_, "two");
  rt::WriteText(t_, "");
  rt::CloseText(t_);
  // WriteLnText sends text and line end in one flush, hence 5 bytes for "two". The close adds no
  // write because the buffer is already empty.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"open inout 0/0", "flush", "write 3", "flush", "write 5", "flush",
                                               "write 0", "close"}));
  EXPECT_EQ(g_sink, "onetwo\r\n");
  EXPECT_EQ(rt::IOResult(), 0);
}

TEST_F(DriverTest, AFailedOpenLeavesTheFileClosedWithTheDriversError) {
  g_open_result = 5;
  rt::RewriteText(t_);
  EXPECT_EQ(rt::IOResult(), 5);
  EXPECT_EQ(t_.mode, rt::fmClosed);
  // The 5 was taken by IOResult above, so this write reports its own error, that of a file that is
  // not open.
  rt::WriteText(t_, "x");
  EXPECT_EQ(rt::IOResult(), 103);
}

TEST_F(DriverTest, OperationsInTheWrongModeGiveTheRuntimesErrors) {
  struct Case {
    const char* what;
    void (*open)(rt::TextRec&);
    void (*op)(rt::TextRec&);
    int error;
  };
  // Leaves the record as AssignText made it, which is closed.
  auto none = [](rt::TextRec&) {};
  const Case cases[] = {
      {"read from output", rt::RewriteText, [](rt::TextRec& t) { rt::ReadChar(t); }, 104},
      {"eof of output", rt::RewriteText, [](rt::TextRec& t) { rt::EofText(t); }, 104},
      {"write to input", rt::ResetText, [](rt::TextRec& t) { rt::WriteText(t, "x"); }, 105},
      {"flush of input", rt::ResetText, [](rt::TextRec& t) { rt::FlushText(t); }, 105},
      {"read from closed", none, [](rt::TextRec& t) { rt::ReadChar(t); }, 103},
      {"write to closed", none, [](rt::TextRec& t) { rt::WriteLnText(t, "x"); }, 103},
      {"close of closed", none, rt::CloseText, 103},
      {"open of a record never assigned", none,
       [](rt::TextRec& t) {
         // A value that is none of the fm modes stands for a record AssignText never set up.
         t.mode = 0x1234;
         rt::ResetText(t);
       },
       102},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rt::TextRec t;
    rt::AssignText(t, "FAKE");
    t.open_func = FakeOpen;
    c.open(t);
    // Makes sure that the error checked below comes from the operation and not from the opening.
    ASSERT_EQ(rt::IOResult(), 0);
    c.op(t);
    EXPECT_EQ(rt::IOResult(), c.error);
  }
  EXPECT_EQ(g_sink, "");
}

int StuckWrite(rt::TextRec&) { return 0; }  // writes nothing, leaves buf_pos

TEST_F(DriverTest, ADriverThatWritesNothingCannotOverrunTheBuffer) {
  rt::RewriteText(t_);
  // Set after the open, since FakeOpen installs its own inout_func.
  t_.inout_func = StuckWrite;
  // After 128 characters the hook reports success but frees no room. The runtime gives error 101
  // and stores nothing past the buffer's end.
  rt::WriteText(t_, std::string(300, 'z'));
  EXPECT_EQ(rt::IOResult(), 101);
  EXPECT_EQ(t_.buf_pos, 128);
}

// ---- text files through the runtime's DOS driver --------------------------------

TEST_F(FilesTest, AnswerFileIsWrittenRewrittenAndAppended) {
  rt::TextRec t;
  rt::AssignText(t, Name("QUILLON.NFO"));
  // Longer than the 6 bytes written next, so any old text that survived the rewrite would show.
  Put("QUILLON.NFO", "an older report\r\n");
  rt::RewriteText(t);
  rt::WriteLnText(t, " ");
  rt::WriteLnText(t, " ");
  rt::CloseText(t);
  ASSERT_EQ(rt::IOResult(), 0);
  EXPECT_EQ(Contents("QUILLON.NFO"), " \r\n \r\n");
  rt::AppendText(t);
  EXPECT_EQ(t.mode, rt::fmOutput);
  std::string line(200, '#');
  // 202 bytes with the line end: 128 reach the disk at once and 74 wait for the close.
  rt::WriteLnText(t, line);
  // A disk file has no flush hook: the last part waits in the buffer.
  EXPECT_EQ(Contents("QUILLON.NFO").size(), 6u + 128u);
  rt::CloseText(t);
  EXPECT_EQ(rt::IOResult(), 0);
  EXPECT_EQ(Contents("QUILLON.NFO"), " \r\n \r\n" + line + "\r\n");

  // Reading it back ends at the end of the file, or at a Ctrl-Z.
  Put("CTRLZ.TXT", "ab\r\n\x1A" "cd");
  for (auto [file, text] : {std::pair<std::string, std::string>{"QUILLON.NFO", " \r\n \r\n" + line + "\r\n"},
                            {"CTRLZ.TXT", "ab\r\n"}}) {
    rt::AssignText(t, Name(file));
    rt::ResetText(t);
    std::string s;
    while (!rt::EofText(t)) s += char(rt::ReadChar(t));
    rt::CloseText(t);
    EXPECT_EQ(rt::IOResult(), 0);
    EXPECT_EQ(s, text);
  }
}

TEST_F(FilesTest, DosDriverErrors) {
  rt::TextRec t;
  rt::AssignText(t, Name("MISSING.TXT"));
  rt::AppendText(t);
  EXPECT_EQ(rt::IOResult(), 2);
  EXPECT_EQ(t.mode, rt::fmClosed);
  rt::ResetText(t);
  EXPECT_EQ(rt::IOResult(), 2);
  // Neither AppendText nor ResetText creates a file that is missing.
  EXPECT_FALSE(fs::exists(dir_ / "MISSING.TXT"));

  // A full disk shows when the buffer goes out: on a full buffer, or at
  // the close.
  rt::AssignText(t, "/dev/full");
  rt::AppendText(t);
  ASSERT_EQ(rt::IOResult(), 0);
  // Five bytes fit in the buffer, so the device is not touched yet and no error can show.
  rt::WriteText(t, "short");
  EXPECT_EQ(rt::IOResult(), 0);
  rt::CloseText(t);
  EXPECT_EQ(rt::IOResult(), 101);
  rt::AppendText(t);
  // More than the 128-byte buffer holds, so this time the error comes from the write call itself.
  rt::WriteText(t, std::string(200, 'x'));
  EXPECT_EQ(rt::IOResult(), 101);
  rt::CloseText(t);
}

TEST_F(FilesTest, StandardOutputIsADeviceFlushedOnEveryWrite) {
  rt::TextRec& out = rt::Output();
  EXPECT_EQ(out.mode, rt::fmOutput);
  EXPECT_EQ(out.handle, 1);
  rt::WriteOutput("Hello");
  // Five characters would stay in a disk file's buffer; here the flush hook has already sent them
  // on.
  EXPECT_EQ(out.buf_pos, 0);
  EXPECT_EQ(rt::IOResult(), 0);
  EXPECT_EQ(ScreenRowText(0).substr(0, 5), "Hello");
}

}  // namespace
