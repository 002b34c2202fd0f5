// Opens that must neither stall nor leak: FIFOs and devices open at once and
// say they are devices, the extended open never cuts what another open just
// wrote, and owner-only files keep a caller's data from other users.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "dos_fixture.h"
#include "platform/dos/dos.h"

namespace {

using namespace pc;
using namespace pc::dos;

class DosPrivateFilesTest : public testing_dos::DosDirTest {
 protected:
  void TearDown() override {
    SetOwnerOnlyFiles(false);
    DosDirTest::TearDown();
  }
  unsigned ModeOf(const std::string& rel) const {
    struct stat st;
    EXPECT_EQ(stat(Host(rel).c_str(), &st), 0) << rel;
    return st.st_mode & 07777;
  }
  std::string Bytes(u16 h) {
    u32 pos = 0;
    EXPECT_EQ(Seek(h, 0, 0, pos), kOk);
    std::string s(64, '\0');
    u16 done = 0;
    EXPECT_EQ(Read(h, s.data(), 64, done), kOk);
    s.resize(done);
    return s;
  }
};

// A FIFO nobody writes, and a character device: both open without waiting
// and answer IOCTL as devices; a plain file answers with its drive.
TEST_F(DosPrivateFilesTest, FifosAndDevicesOpenAtOnceAndSayTheyAreDevices) {
  ASSERT_EQ(mkfifo(Host("PIPE").c_str(), 0644), 0);
  std::filesystem::create_symlink("/dev/null", Host("NULDEV"));
  MakeFile("PLAIN", "x");
  struct {
    const char* name;
    u8 mode;
    bool device;
  } cases[] = {
      {"D:\\PIPE", kAccessRead | kDenyWrite, true},
      {"D:\\PIPE", kAccessReadWrite | kDenyWrite, true},
      {"D:\\NULDEV", kAccessRead, true},
      {"D:\\PLAIN", kAccessRead, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    u16 h = 0;
    ASSERT_EQ(Open(c.name, c.mode, h), kOk);
    u16 info = 0;
    EXPECT_EQ(IoctlDeviceInfo(h, info), kOk);
    EXPECT_EQ((info & 0x80) != 0, c.device) << std::hex << info;
    if (std::string_view(c.name) == "D:\\PIPE") {
      char b;
      u16 done = 7;
      Read(h, &b, 1, done);  // an empty FIFO gives nothing, at once
      EXPECT_EQ(done, 0);
    }
    Close(h);
  }
}

// 6Ch: what happens to an existing and to a missing file for each action,
// and what the call says it did.
TEST_F(DosPrivateFilesTest, ExtendedOpenActions) {
  struct {
    u8 action;
    bool exists;
    u16 error;
    u16 taken;
    const char* after;  // the file's bytes afterwards, nullptr: no file
  } cases[] = {
      {0x01, true, kOk, 1, "kept"},          {0x02, true, kOk, 3, ""},
      {0x00, true, kAccessDenied, 0, "kept"}, {0x11, false, kOk, 2, ""},
      {0x01, false, kFileNotFound, 0, nullptr}, {0x10, true, kAccessDenied, 0, "kept"},
      {0x12, true, kOk, 3, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "action " << std::hex << int(c.action) << (c.exists ? " existing" : " missing"));
    std::filesystem::remove(Host("F.LOG"));
    if (c.exists) MakeFile("F.LOG", "kept");
    u16 h = 0, taken = 99;
    EXPECT_EQ(ExtendedOpen("D:\\F.LOG", kAccessReadWrite | kDenyAll, c.action, 0, h, taken), c.error);
    if (c.error == kOk) {
      EXPECT_EQ(taken, c.taken);
      Close(h);
    }
    if (c.after) {
      EXPECT_EQ(HostContent("F.LOG"), c.after);
    } else {
      EXPECT_FALSE(HostExists("F.LOG"));
    }
  }
}

// Another node holds the file exclusively: the open is refused and what the
// other node wrote is not cut, even with the cutting action.
TEST_F(DosPrivateFilesTest, ExtendedOpenNeverCutsAFileItMayNotHave) {
  u16 first = 0, taken = 0;
  ASSERT_EQ(ExtendedOpen("D:\\R.LOG", kAccessReadWrite | kDenyAll, 0x12, 0, first, taken), kOk);
  u16 done = 0;
  ASSERT_EQ(Write(first, "whole report", 12, done), kOk);
  u16 second = 0;
  EXPECT_EQ(ExtendedOpen("D:\\R.LOG", kAccessReadWrite | kDenyAll, 0x12, 0, second, taken), kAccessDenied);
  EXPECT_EQ(Create("D:\\R.LOG", 0, second), kAccessDenied);
  EXPECT_EQ(Bytes(first), "whole report");
  Close(first);
}

// Owner-only: new files are 0600 whatever the umask, a file the sysop gave
// other permissions keeps them, and the setting is off by default.
TEST_F(DosPrivateFilesTest, OwnerOnlyFilesAreCreatedForTheOwnerAlone) {
  mode_t old = umask(022);
  u16 h = 0, taken = 0;
  ASSERT_EQ(Create("D:\\OPEN.NFO", 0, h), kOk);
  Close(h);
  EXPECT_EQ(ModeOf("OPEN.NFO"), 0644u);

  SetOwnerOnlyFiles(true);
  ASSERT_EQ(Create("D:\\NEW.NFO", 0, h), kOk);
  Close(h);
  ASSERT_EQ(ExtendedOpen("D:\\NEW.LOG", kAccessReadWrite | kDenyAll, 0x11, 0, h, taken), kOk);
  Close(h);
  MakeFile("SYSOP.NFO", "old");
  ASSERT_EQ(chmod(Host("SYSOP.NFO").c_str(), 0640), 0);
  ASSERT_EQ(Create("D:\\SYSOP.NFO", 0, h), kOk);
  Close(h);
  umask(old);
  EXPECT_EQ(ModeOf("NEW.NFO"), 0600u);
  EXPECT_EQ(ModeOf("NEW.LOG"), 0600u);
  EXPECT_EQ(ModeOf("SYSOP.NFO"), 0640u);
  EXPECT_EQ(HostContent("SYSOP.NFO"), "");
}

// A symbolic link at an owner-only name is followed only when the door's
// user owns it: another user's link, dangling or not, reaches nothing.
TEST_F(DosPrivateFilesTest, OwnerOnlyFilesFollowOnlyTheUsersOwnLinks) {
  MakeFile("target", "someone's file");
  std::filesystem::create_symlink(Host("target"), Host("THEIRS.NFO"));
  std::filesystem::create_symlink(Host("nowhere"), Host("DANGLING.NFO"));
  std::filesystem::create_symlink(Host("mine"), Host("MINE.NFO"));
  uid_t other = geteuid() == 65534 ? 65533 : 65534;
  if (lchown(Host("THEIRS.NFO").c_str(), other, other) != 0 ||
      lchown(Host("DANGLING.NFO").c_str(), other, other) != 0) {
    GTEST_SKIP() << "cannot give a link to another user here: " << std::strerror(errno);
  }
  SetOwnerOnlyFiles(true);
  u16 h = 0, taken = 0;
  EXPECT_EQ(Create("D:\\THEIRS.NFO", 0, h), kAccessDenied);
  EXPECT_EQ(Open("D:\\THEIRS.NFO", kAccessReadWrite, h), kAccessDenied);
  EXPECT_EQ(ExtendedOpen("D:\\DANGLING.NFO", kAccessReadWrite | kDenyAll, 0x11, 0, h, taken), kAccessDenied);
  EXPECT_EQ(HostContent("target"), "someone's file");
  EXPECT_FALSE(HostExists("nowhere"));

  ASSERT_EQ(Create("D:\\MINE.NFO", 0, h), kOk);
  u16 done = 0;
  Write(h, "ok", 2, done);
  Close(h);
  EXPECT_EQ(HostContent("mine"), "ok");

  // Without the setting a link is followed as before.
  SetOwnerOnlyFiles(false);
  ASSERT_EQ(Open("D:\\THEIRS.NFO", kAccessRead, h), kOk);
  Close(h);
}

// A write past a file's end gets the room before it on the disk at once,
// as DOS gives a file the clusters up to where it writes: no hole that a
// full disk could fail to fill later.
TEST_F(DosPrivateFilesTest, AWritePastTheEndTakesItsRoomNow) {
  u16 h = 0;
  ASSERT_EQ(Create("D:\\SWAP.TMP", 0, h), kOk);
  constexpr u32 kLast = 330 * 1024 - 1;
  u32 pos = 0;
  ASSERT_EQ(Seek(h, i32(kLast), 0, pos), kOk);
  u16 done = 0;
  ASSERT_EQ(Write(h, "x", 1, done), kOk);
  EXPECT_EQ(done, 1);
  Close(h);
  struct stat st;
  ASSERT_EQ(stat(Host("SWAP.TMP").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, off_t(kLast + 1));
  EXPECT_GE(std::int64_t(st.st_blocks) * 512, std::int64_t(kLast + 1)) << "the file has a hole";
}

}  // namespace

namespace {

// A replacement: until it is committed the old file is there as it was;
// committed, the new bytes are at the name in one step with the old file's
// mode, through a link of the door's own user to its target (the link
// stays); closed instead, it is gone and the old file untouched. Another
// user's link is not followed.
TEST_F(DosPrivateFilesTest, AReplacementTakesTheFilesPlaceWholeOrNotAtAll) {
  struct Case {
    const char* what;
    bool link, commit, foreign_link;
    unsigned mode;  // the old file's, 0: no old file
  };
  const Case cases[] = {
      {"committed over a file", false, true, false, 0640},
      {"committed with no file yet", false, true, false, 0},
      {"closed without commit", false, false, false, 0604},
      {"committed through the door's own link", true, true, false, 0600},
      {"another user's link", true, true, true, 0644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Host("sub"));
    MakeDir("sub");
    const std::string file = c.link ? "sub/target" : "sub/ANSWER.TXT";
    if (c.mode) {
      MakeFile(file, "old");
      chmod(Host(file).c_str(), c.mode);
    }
    if (c.link) {
      std::filesystem::create_symlink(Host(file), Host("sub/ANSWER.TXT"));
      if (c.foreign_link) {
        uid_t other = geteuid() == 65534 ? 65533 : 65534;
        if (lchown(Host("sub/ANSWER.TXT").c_str(), other, other) != 0) continue;  // not root: cannot give it away
      }
    }
    u16 h = 0;
    u16 made = CreateReplacement("D:\\SUB\\ANSWER.TXT", h);
    if (c.foreign_link) {
      EXPECT_EQ(made, kAccessDenied);
      EXPECT_EQ(HostContent(file), "old");
      continue;
    }
    ASSERT_EQ(made, kOk);
    u16 done = 0;
    ASSERT_EQ(Write(h, "new bytes", 9, done), kOk);
    EXPECT_EQ(HostContent(file), c.mode ? "old" : "") << "visible before the commit";
    if (c.commit) {
      ASSERT_EQ(CommitReplacement(h), kOk);
      EXPECT_EQ(HostContent(file), "new bytes");
      EXPECT_EQ(ModeOf(file), c.mode ? c.mode : 0600u);
    } else {
      ASSERT_EQ(Close(h), kOk);
      EXPECT_EQ(HostContent(file), "old");
      EXPECT_EQ(ModeOf(file), c.mode);
    }
    if (c.link) {
      EXPECT_TRUE(std::filesystem::is_symlink(Host("sub/ANSWER.TXT")));
    }
    std::size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(Host("sub"))) {
      (void)e;
      ++entries;
    }
    EXPECT_EQ(entries, std::size_t(c.link ? 2 : c.mode || c.commit ? 1 : 0)) << "a replacement was left behind";
  }
}

}  // namespace
