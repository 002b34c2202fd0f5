// A fresh virtual PC whose current directory is a new, empty host
// directory, with the kit's globals back at their initial values.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "door/command_line.h"
#include "support/vpc.h"
#include "term/board_records.h"
#include "term/door_state.h"

namespace testing_door {

class DoorDirTest : public testing_vpc::VpcTest {
 protected:
  void SetUp() override {
    old_cwd_ = std::filesystem::current_path();
    char tmpl[] = "/tmp/quillon-door-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = std::filesystem::canonical(tmpl).string();
    std::filesystem::current_path(dir_);
    unsetenv("PCEXPRESS");
    VpcTest::SetUp();
    DoorStateReset();
    // As DoorOpen leaves a local door: no carrier to watch.
    DoorState.CarrierCheck = 0;
    UserRecord = {};
    BoardConfig = {};
    ConferenceRecord = {};
    SetArgs({});
  }
  void TearDown() override {
    VpcTest::TearDown();
    std::filesystem::current_path(old_cwd_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    unsetenv("PCEXPRESS");
  }

  // The program's arguments after its name.
  void SetArgs(std::vector<std::string> args) {
    args_ = {"quillon"};
    for (auto& a : args) args_.push_back(a);
    argv_.clear();
    for (auto& a : args_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    SetCommandLine(int(args_.size()), argv_.data());
  }

  std::string Path(const std::string& rel) const { return dir_ + "/" + rel; }
  void WriteBytes(const std::string& rel, const std::vector<pc::u8>& bytes) const {
    std::ofstream(Path(rel), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     std::streamsize(bytes.size()));
  }
  std::vector<pc::u8> ReadBytes(const std::string& rel) const {
    std::ifstream in(Path(rel), std::ios::binary);
    return std::vector<pc::u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  template <std::size_t N>
  void WriteRecord(const std::string& rel, const BoardRecord<N>& rec) const {
    WriteBytes(rel, std::vector<pc::u8>(rec.bytes.begin(), rec.bytes.end()));
  }

  // The local screen's text, one line per row, trailing blanks cut.
  std::string ScreenText() const {
    std::string out;
    for (int r = 0; r < pc::VideoRows(); ++r) {
      std::string row = pc::ScreenRowText(r);
      while (!row.empty() && row.back() == ' ') row.pop_back();
      out += row + "\n";
    }
    return out;
  }

  std::filesystem::path old_cwd_;
  std::string dir_;
  std::vector<std::string> args_;
  std::vector<char*> argv_;
};

}  // namespace testing_door
