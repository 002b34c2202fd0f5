// The sysop console under test: a fresh virtual PC in an empty directory,
// the kit's globals at their start values, a local door with a caller's
// time of 60 minutes from 12:00, and on request a remote caller on COM1
// behind an in-memory line (the test plays him).
#pragma once
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "comm/modem.h"
#include "support/door_fixture.h"
#include "door/door_open.h"
#include "form/startup.h"
#include "platform/bios/bios.h"
#include "platform/core/core.h"
#include "platform/devices/devices.h"
#include "sysop/sysop.h"
#include "term/ansi.h"
#include "term/board_records.h"
#include "term/door_state.h"
#include "term/shared_file.h"

namespace testing_sysop {

// Counts the terminal bell rings the speaker asks for, as the screen view
// takes them, and notes the pitches of the tones it sees.
class BellWatch : public pc::Device {
 public:
  BellWatch() { pc::Pc().AddDevice(this); }
  ~BellWatch() override {
    if (pc::PcBooted()) pc::Pc().RemoveDevice(this);
  }
  void Service() override {
    if (pc::SpeakerTakeRing()) ++rings;
    if (pc::SpeakerSounding()) {
      if (first_hz == 0) first_hz = pc::SpeakerFrequency();
      last_hz = pc::SpeakerFrequency();
    }
  }
  int rings = 0;
  unsigned first_hz = 0;
  unsigned last_hz = 0;
};

// The speaker's idea of host time, moved only by the test, so quick
// tones and well-separated ones are told apart the same way every run.
inline std::int64_t fake_host_micros = 0;
inline std::int64_t FakeHostClock() { return fake_host_micros; }

class SysopTest : public testing_door::DoorDirTest {
 protected:
  void SetUp() override {
    DoorDirTest::SetUp();
    FileOpenMode = 0x02;
    StartModules();
    AnsiEmulatorReset();
    GarbageReset();
    fake_host_micros = 0;
    pc::SpeakerUseHostClock(FakeHostClock);
    pc::SpeakerTakeRing();
    // 60 minutes from 12:00, the virtual clock's time of day.
    DoorState.TimeLimit = 60;
    DoorState.StartHour = 12;
    DoorState.StartMinute = 0;
  }
  void TearDown() override {
    // A test that did not end the door gives the port and modem back.
    if (DoorState.PortHandle) {
      DoorClosePort();
      ModemDone(DoorState.ModemHandle);
    }
    pc::SpeakerUseHostClock(nullptr);
    DoorDirTest::TearDown();
  }

  // Both drop files of an ANSI caller on COM1, the door opened on them.
  pc::MemoryLine& OpenRemote(const UserRecordData& base = UserRecordData{},
                             const BoardConfigData& config = BoardConfigData{}) {
    pc::MemoryLine& line = pc::AttachMemoryLine(1);
    UserRecordData u = base;
    u.SetNum(user::LocalLogon, 0);
    u.SetNum(user::ComPort, 1);
    u.SetNum(user::AnsiGraphics, 1);
    u.SetNum(user::MinutesAllowed, 60);
    WriteRecord("PCEDOOR.DA0", u);
    WriteRecord("EXPRESS.CF0", config);
    DoorOpen();
    line_ = &line;
    line.TakeSent();
    return line;
  }
  // The caller's bytes, taken into the port's receive buffer.
  void CallerTypes(std::string_view bytes) {
    line_->CallerSends(bytes);
    Pump();
  }
  // Everything the caller got since the last call.
  std::string Sent() {
    Pump();
    return line_->TakeSent();
  }
  // Service points over 20 ms of the clock: long enough for the UART's
  // receive FIFO to time out on a few bytes below its trigger level.
  static void Pump() {
    for (int i = 0; i < 200; ++i) {
      pc::Pc().vclock().AdvanceMicros(100);
      pc::Pc().ServicePoint();
    }
  }

  // The shift-flag byte as the keyboard leaves it for the key being read.
  static void HoldShift(bool held) { pc::Poke8(pc::kBdaShiftFlags, held ? 0x02 : 0x00); }
  // A key as DoorWaitKey offers it, with Shift held or not.
  static bool Press(pc::u8 key, bool shift = false) {
    HoldShift(shift);
    return HandleSysopKey(key);
  }

  // One screen row (1-based) as code page 437 bytes, and one cell's colours.
  static std::string Row(int row) {
    std::string s;
    for (int c = 0; c < pc::VideoColumns(); ++c) s += char(pc::ScreenChar(c, row - 1));
    return s;
  }
  static pc::u8 Attr(int column, int row) { return pc::ScreenAttr(column - 1, row - 1); }

  // A file under the test's directory (parent folders made).
  void WriteFile(const std::string& rel, std::string_view text) const {
    std::filesystem::path p(Path(rel));
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }

  pc::MemoryLine* line_ = nullptr;
};

}  // namespace testing_sysop
