// Text for spreadsheets: CSV quoting, a sysop's note kept to one line, and
// files read and replaced whole. (A caller's code page 437 for the sysop's
// screen and JSON strings are board_text's Utf8 and Json.)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "tools/quillon-apps/apps.h"

namespace apps {

void Complain(const std::string& text) { std::fprintf(stderr, "quillon-apps: %s\n", text.c_str()); }

std::string Folded(std::string_view utf8) {
  std::string out(utf8);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return out;
}

std::string CsvField(std::string_view utf8) {
  std::string out = "\"";
  // A spreadsheet takes a cell beginning with one of these for a formula
  // (or, with a tab or CR, hides the character that would): a single quote
  // in front makes it text.
  if (!utf8.empty() && std::strchr("=+-@\t\r", utf8[0])) out += '\'';
  for (char c : utf8) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Control characters become blanks; bytes that are not UTF-8 become U+FFFD.
std::string CleanNote(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out += (b < 0x20 || b == 0x7F) ? ' ' : char(b);
      ++i;
      continue;
    }
    int more = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    bool ok = more > 0 && b >= 0xC2 && b <= 0xF4;
    for (int k = 1; ok && k <= more; ++k)
      ok = i + std::size_t(k) < text.size() && (static_cast<unsigned char>(text[i + std::size_t(k)]) & 0xC0) == 0x80;
    if (ok) {
      out.append(text.substr(i, std::size_t(more) + 1));
      i += std::size_t(more) + 1;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

std::string ReadAll(const std::string& path) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return text;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, std::size_t(n));
  close(fd);
  return text;
}

bool ReplaceFile(const std::string& path, std::string_view bytes, unsigned mode, std::string& error) {
  struct stat old;
  if (stat(path.c_str(), &old) == 0) mode = old.st_mode & 07777;
  std::string tmp = path + ".XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) {
    error = "cannot write beside " + path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = fchmod(fd, mode_t(mode)) == 0;
  std::size_t at = 0;
  while (ok && at < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) at += std::size_t(n);
  }
  ok = ok && fsync(fd) == 0;
  int saved = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && rename(tmp.c_str(), path.c_str()) == 0) return true;
  if (ok) saved = errno;
  error = "cannot write " + path + ": " + std::strerror(saved);
  unlink(tmp.c_str());
  return false;
}

}  // namespace apps
