// A fresh virtual PC whose drive D: is a new, empty host directory, with
// helpers to lay out and read host files there.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/vpc.h"

namespace testing_dos {

class DosDirTest : public testing_vpc::VpcTest {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quillon-dos-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = std::filesystem::canonical(tmpl).string();
    setenv("QUILLON_DRIVE_D", root_.c_str(), 1);
    VpcTest::SetUp();
  }
  void TearDown() override {
    VpcTest::TearDown();
    unsetenv("QUILLON_DRIVE_D");
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // The host path of `rel` under D:'s root.
  std::string Host(const std::string& rel) const { return rel.empty() ? root_ : root_ + "/" + rel; }
  void MakeDir(const std::string& rel) const { std::filesystem::create_directories(Host(rel)); }
  void MakeFile(const std::string& rel, const std::string& content = "") const {
    std::ofstream(Host(rel), std::ios::binary) << content;
  }
  std::string HostContent(const std::string& rel) const {
    std::ifstream in(Host(rel), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool HostExists(const std::string& rel) const { return std::filesystem::exists(Host(rel)); }
  void MakeReadOnly(const std::string& rel) const {
    std::filesystem::permissions(Host(rel), std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                                std::filesystem::perms::others_read);
  }

  std::string root_;
};

}  // namespace testing_dos
