// The board's text as both sysop tools read and show it: the word lines of
// calls.log and the status file, a caller's code page 437 made safe for the
// sysop's terminal, JSON strings, the local date and time, and rows of cells lined up in
// columns.
#pragma once
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace board_text {

// One line of calls.log or the status file as its words: blanks part them,
// and a value in double quotes may hold blanks (\" and \\ inside).
std::vector<std::string> Words(std::string_view line);

// A value as one word of such a line: in double quotes, a quote or a
// backslash inside led by a backslash, so Words gives it back whole.
std::string Quoted(std::string_view value);

// Every byte as the PC shows it, in UTF-8: a control byte is its picture,
// so nothing a caller typed can move the sysop's cursor or change his
// terminal.
std::string Utf8(std::string_view cp437);

// A UTF-8 text as a JSON string, in double quotes: a quote, a backslash
// and every control character (DEL too) escaped.
std::string Json(std::string_view utf8);

// A moment in local time as the board's files give it: "YYYY-MM-DD
// HH:MM:SS".
std::string LocalTime(std::time_t t);

// The rows, each cell padded to its column's widest and two blanks between
// columns, one line a row with no blanks at its end. Every character of a
// cell is one column on the sysop's screen (code page 437 has no wide ones).
std::string Columns(const std::vector<std::vector<std::string>>& rows);

}  // namespace board_text
