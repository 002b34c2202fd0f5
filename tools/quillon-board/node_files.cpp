// The files of a node: the caller's drop file and the board's configuration
// in BOARDDIR, the node's own directory with the door's screens, and the
// report the form leaves there.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "door/drop_files.h"
#include "term/board_records.h"
#include "tools/quillon-board/board.h"

namespace board {
namespace {

constexpr const char* kReportName = "QUILLON.NFO";

bool MakeDir(const std::string& p, std::string& error) {
  if (mkdir(p.c_str(), 0755) == 0 || errno == EEXIST) {
    struct stat st;
    if (stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  }
  error = "cannot make the directory " + p + ": " + std::strerror(errno);
  return false;
}

bool ReadWhole(const std::string& p, std::string& out) {
  int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.clear();
  char buf[8192];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, std::size_t(n));
  close(fd);
  return n == 0;
}

// Written beside its final name and renamed into place, so the door never
// reads half a record.
bool WriteWhole(const std::string& p, const void* data, std::size_t n, std::string& error) {
  std::string tmp = p + ".new";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd >= 0 && write(fd, data, n) == ssize_t(n);
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (ok && rename(tmp.c_str(), p.c_str()) == 0) return true;
  error = "cannot write " + p + ": " + std::strerror(errno);
  unlink(tmp.c_str());
  return false;
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return s;
}

// The door's own node numbers: what its -N takes.
constexpr int kDoorNodes = 10;

std::string DropFile(const Options& o, const char* base, int node) {
  return BoardFilesDir(o, node) + "/" + base + std::to_string(DoorNode(node));
}

// The board's shared files the door only reads (the conferences, the
// board's statistics), linked into a node's own board directory.
constexpr const char* kSharedBoardFiles[] = {"CONFER.CFG", "BBS.DAT"};

// A new configuration: the board's name, its text directory (BOARDDIR, for
// the TIMEOUT, CHATSTART, CHATEND and LOCKOUT screens) and the colours a
// board without a configuration gets.
BoardConfigData NewConfig(const Options& o) {
  BoardConfig = {};
  DefaultConfigColours();
  BoardConfigData c = BoardConfig;
  c.SetStr(config::BoardName, o.name);
  c.SetStr(config::TextPath, o.dir + "/");
  return c;
}

// The link at `link` points at `target`, made or mended.
bool Link(const std::string& target, const std::string& link, std::string& error) {
  char have[4096];
  ssize_t n = readlink(link.c_str(), have, sizeof have);
  if (n >= 0 && std::string(have, std::size_t(n)) == target) return true;
  unlink(link.c_str());
  if (symlink(target.c_str(), link.c_str()) == 0) return true;
  error = "cannot link " + link + ": " + std::strerror(errno);
  return false;
}

// The door's DEMO screens from the door's directory, linked into the node's
// (names kept as they are; the door matches them in any case).
bool LinkScreens(const Options& o, const std::string& node_dir, std::string& error) {
  DIR* d = opendir(o.door_dir.c_str());
  if (!d) {
    error = "cannot read the door's directory " + o.door_dir + ": " + std::strerror(errno);
    return false;
  }
  bool ok = true;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (Upper(name).rfind("DEMO.", 0) != 0) continue;
    if (!Link(o.door_dir + "/" + name, node_dir + "/" + name, error)) ok = false;
  }
  closedir(d);
  return ok;
}

// A node beyond the door's own numbers: its board directory gets the
// board's shared files linked, and a configuration of its own, copied
// from BOARDDIR's for the same door node (or a new one) at each call, so
// what the door writes back stays in this node.
bool PrepareOwnBoardFiles(const Options& o, int node, std::string& error) {
  std::string dir = BoardFilesDir(o, node);
  if (!MakeDir(dir, error)) return false;
  for (const char* name : kSharedBoardFiles) {
    std::string target = o.dir + "/" + name;
    struct stat st;
    if (stat(target.c_str(), &st) == 0) {
      if (!Link(target, dir + "/" + name, error)) return false;
    } else {
      unlink((dir + "/" + name).c_str());
    }
  }
  std::string base = std::string("EXPRESS.CF") + std::to_string(DoorNode(node));
  std::string sysop;
  if (ReadWhole(o.dir + "/" + base, sysop) && sysop.size() == BoardConfigData::kSize)
    return WriteWhole(dir + "/" + base, sysop.data(), sysop.size(), error);
  BoardConfigData c = NewConfig(o);
  return WriteWhole(dir + "/" + base, c.bytes.data(), c.bytes.size(), error);
}

}  // namespace

std::string NodeDir(const Options& o, int node) { return o.dir + "/nodes/" + std::to_string(node); }

int DoorNode(int node) { return node % kDoorNodes; }

std::string BoardFilesDir(const Options& o, int node) {
  return node < kDoorNodes ? o.dir : NodeDir(o, node) + "/board";
}

bool PrepareBoardDirs(const Options& o, std::string& error) {
  if (!MakeDir(o.dir, error) || !MakeDir(o.dir + "/nodes", error) || !MakeDir(o.dir + "/reports", error))
    return false;
  for (int n = 0; n < o.nodes; ++n) {
    if (!MakeDir(NodeDir(o, n), error)) return false;
    if (n >= kDoorNodes && !MakeDir(BoardFilesDir(o, n), error)) return false;
  }
  return true;
}

bool WriteNodeFiles(const Options& o, int node, const std::string& handle, std::string& error) {
  std::string dir = NodeDir(o, node);
  if (!MakeDir(dir, error) || !LinkScreens(o, dir, error)) return false;
  if (unlink((dir + "/" + kReportName).c_str()) != 0 && errno != ENOENT) {
    error = "cannot remove the old report in " + dir + ": " + std::strerror(errno);
    return false;
  }
  if (node >= kDoorNodes && !PrepareOwnBoardFiles(o, node, error)) return false;

  UserRecordData u;
  u.SetStr(user::UserName, Upper(handle));
  u.SetNum(user::SecLevel, 10);
  u.SetNum(user::ScreenLength, 24);
  u.SetNum(user::ComPort, 1);
  u.SetNum(user::BaudRate, 38400);
  u.SetNum(user::LockRate, 38400);
  // The record's node is one byte: the board's node where it fits.
  u.SetNum(user::Node, node <= 255 ? node : DoorNode(node));
  u.SetNum(user::MinutesAllowed, o.minutes);
  u.SetNum(user::AnsiGraphics, 1);
  u.SetNum(user::LocalLogon, 0);
  u.SetNum(user::CommDriver, 0);
  if (!WriteWhole(DropFile(o, "PCEDOOR.DA", node), u.bytes.data(), u.bytes.size(), error)) return false;

  if (node >= kDoorNodes) return true;
  std::string cfg_path = DropFile(o, "EXPRESS.CF", node);
  struct stat st;
  if (stat(cfg_path.c_str(), &st) != 0) {
    BoardConfigData c = NewConfig(o);
    if (!WriteWhole(cfg_path, c.bytes.data(), c.bytes.size(), error)) return false;
  }
  return true;
}

int MinutesLeft(const Options& o, int node) {
  std::string bytes;
  if (!ReadWhole(DropFile(o, "PCEDOOR.DA", node), bytes) || bytes.size() < UserRecordData::kSize) return -1;
  UserRecordData u;
  std::memcpy(u.bytes.data(), bytes.data(), u.bytes.size());
  return int(u.Num(user::MinutesAllowed));
}

std::string CollectReport(const Options& o, int node, std::time_t start) {
  std::string text;
  if (!ReadWhole(NodeDir(o, node) + "/" + kReportName, text)) return "";
  // The form opens its report with two blank lines and writes the rest
  // when the caller has answered the last field: a call that ended inside
  // the form leaves only those two lines.
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  if (lines <= 2) return "";

  std::tm tm{};
  localtime_r(&start, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  std::string base = std::string("QUILLON-") + stamp + "-node" + std::to_string(node);
  for (int i = 1; i < 1000; ++i) {
    std::string name = base + (i == 1 ? "" : "-" + std::to_string(i)) + ".NFO";
    std::string path = o.dir + "/reports/" + name;
    // The report holds the caller's name, address and phone number: the
    // board's user alone may read it.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) break;
    bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    if (close(fd) != 0) ok = false;
    if (ok) return name;
    unlink(path.c_str());
    break;
  }
  std::fprintf(stderr, "quillon-board: cannot copy node %d's report to %s/reports: %s\n", node, o.dir.c_str(),
               std::strerror(errno));
  return "";
}

}  // namespace board
