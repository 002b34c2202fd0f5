// Text macros: "@" + name + "@" in printed text replaced by the current
// value (the caller's name, the board's name, the time...), and the time
// and date formatters they use.
#pragma once
#include "platform/core/core.h"

extern const char* const DayNames[7];     // 0 = Sunday
extern const char* const MonthNames[13];  // 1..12; entry 0 unused

void ExpandMacros(pc::String& text);

// "U"/"u": 12-hour with a.m./p.m.; anything else: 24-hour h:mm:ss.
pc::String TimeString(char mode);
// "L" long, "M" Thu 1996-03-07, "U" 03/07/96, anything else 96-03-07.
pc::String DateString(char mode);
