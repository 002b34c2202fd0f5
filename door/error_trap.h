// The runtime error trap: the report a door shows when it ends with a
// runtime error, so the caller is not left staring at a silent line.
#pragma once
#include "platform/core/core.h"

// Shows the report of the pending runtime error and clears it, so the door
// ends with error level 0.
void ReportRuntimeError();

// The category and the description of an error number, and the report's
// error line ("  I/O ERROR: Disk write error at 0000:1A2B").
const char* RuntimeErrorCategory(pc::u8 number);
const char* RuntimeErrorDescription(pc::u8 number);
void PrintRuntimeErrorLine(pc::u8 number, pc::FarPtr where);
