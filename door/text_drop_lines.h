// The plain-text drop files of today's boards: one value per line, lines
// ended by CR LF or a bare LF. What every format's reader shares: the
// lines, numbers in a range, and a message that names the line at fault.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class TextDropLines {
 public:
  explicit TextDropLines(std::string_view text);

  std::size_t LineCount() const { return lines_.size(); }
  // Line n (1-based) without its line end and the blanks around it; empty
  // past the last line.
  std::string_view Line(std::size_t n) const;
  // Where line n's text starts and ends in the file (blanks included), for
  // a writer that replaces one line and keeps every other byte.
  std::size_t LineStart(std::size_t n) const { return lines_[n - 1].start; }
  std::size_t LineEnd(std::size_t n) const { return lines_[n - 1].end; }

  // Line n as a decimal number within lo..hi. False with `error` saying
  // which line, what it holds and what it should hold.
  bool Number(std::size_t n, const char* what, long lo, long hi, long& out, std::string& error) const;
  // Line n as text, refused when it holds a control character (a name with
  // a stray CR or ESC in it would move the caller's cursor).
  bool Text(std::size_t n, const char* what, std::string& out, std::string& error) const;
  // "line N (what) is "TEXT", WANT".
  std::string Fault(std::size_t n, const char* what, std::string_view want) const;

 private:
  struct Span {
    std::size_t start, end;
  };
  std::string_view text_;
  std::vector<Span> lines_;
};

// Whether `s` is a decimal number (digits, a leading '-' allowed) within
// lo..hi.
bool ParseDecimal(std::string_view s, long lo, long hi, long& out);
// "COM<n>" or "COM<n>:", any case, n 0..8: the port number, else -1.
int ParseComName(std::string_view s);
