// The report a door shows the caller when it ends on a runtime error.
#include "door/error_trap.h"

#include <string>

#include "comm/utils.h"
#include "platform/runtime/runtime.h"
#include "term/color_codes.h"
#include "term/door_io.h"

namespace {

// Turns a pending runtime error into a screen for the caller. ReportRuntimeError takes the code
// and address from the runtime's ExitCode and ErrorAddr, has PrintRuntimeErrorLine put them into
// one line, and then clears both. The wording comes from two fixed tables, one searched by range
// for the category and one by exact number for the description, so a number can have the first
// without the second.
struct Described {
  int number;
  const char* text;
};

const Described kDescriptions[] = {
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Bad file handle"},
    {12, "Bad file access code"},
    {15, "Bad drive number"},
    {16, "Can't remove current dir"},
    {17, "Can't rename across drives"},
    {100, "Disk read error, read past eof on Typed File"},
    {101, "Disk write error"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Bad numeric format"},
    {150, "Disk is write-protected"},
    {151, "Unknown diskette unit"},
    {152, "Drive not ready"},
    {153, "Unknown command"},
    {154, "CRC error in data"},
    {155, "Bad drive request structure length"},
    {156, "Disk seek error"},
    {157, "Unknown diskette type"},
    {158, "Sector not found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "Hardware failure"},
    {200, "Division by zero"},
    {201, "Range check"},
    {202, "Stack overflow"},
    {203, "Heap overflow (Not enough memory to run)"},
    {204, "Bad pointer operation"},
    {205, "Floating point overflow"},
    {206, "Floating point underflow"},
    {207, "Bad floating point operation"},
};

struct Category {
  int first, last;
  const char* text;
};

// Both ends of a range are inclusive and no two ranges overlap: 149 is still an I/O error, 150 a
// critical one. 0 and 250 to 255 lie in none and get the fallback.
const Category kCategories[] = {
    {1, 99, "DOS ERROR"},
    {100, 149, "I/O ERROR"},
    {150, 199, "CRITICAL ERROR"},
    {200, 249, "FATAL ERROR"},
};

}  // namespace

const char* RuntimeErrorCategory(pc::u8 number) {
  for (const Category& c : kCategories)
    if (number >= c.first && number <= c.last) return c.text;
  return "UNKNOWN ERROR";
}

const char* RuntimeErrorDescription(pc::u8 number) {
  // Exact match only: 7 is within the DOS range but has no entry here, so it gets its category
  // with the fallback text.
  for (const Described& d : kDescriptions)
    if (d.number == number) return d.text;
  return "Unkown.";
}

void PrintRuntimeErrorLine(pc::u8 number, pc::FarPtr where) {
  pc::String line = "  ";
  line += RuntimeErrorCategory(number);
  line += ": ";
  line += RuntimeErrorDescription(number);
  line += " at ";
  line += HexWord(where.seg).view();
  line += ':';
  line += HexWord(where.ofs).view();
  DoorPrintLn(line.view());
}

void ReportRuntimeError() {
  DoorSetColors(7, 0);
  DoorClrScr();
  DoorNewLine();
  DoorNewLine();
  DoorNewLine();
  DoorPrintLn("  * MARLOX has trapped a runtime error.");
  DoorNewLine();
  DoorPrintLn("  This is NOT a MARLOX error, MARLOX is just reporting the error so");
  DoorPrintLn("  you may inform the author of the error or take precautions not to");
  DoorPrintLn("  let an error in a door ruine your bbs.");
  DoorNewLine();
  // 7 + 21 + 37 characters make 65, the length of the closing rule; a longer title needs fewer
  // dashes to keep both ends level.
  std::string header = "  " + std::string(7, char(196)) + "[ ERROR INFORMATION ]" + std::string(37, char(196));
  DoorPrintLn(header);
  // Must come before the code and address are cleared below. The cast keeps the low byte of
  // ExitCode.
  PrintRuntimeErrorLine(pc::u8(pc::rt::ExitCode), pc::rt::ErrorAddr);
  DoorPrintLn("  " + std::string(65, char(196)));
  DoorNewLine();
  // From here on the error counts as handled; a second call would find code 0 and print the
  // unknown category.
  pc::rt::ExitCode = 0;
  pc::rt::ErrorAddr = pc::kNil;
  DoorNewLine();
}
