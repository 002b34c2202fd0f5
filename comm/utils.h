// Small utilities of the serial library: dates, strings, checked heap
// blocks, an unsigned range test and the shared result code PortError.
#pragma once
#include "platform/core/core.h"

extern pc::i16 YearWindow;

bool IsLeapYear(pc::i16 year);
int DaysInMonth(int month, pc::i16 year);
bool ValidDate(int day, int month, pc::i16 year);
pc::i16 DayNumber(int day, int month, pc::i16 year);
pc::String UpperString(const pc::String& s);
pc::PStr<4> HexWord(pc::u16 value);
bool GetMemChecked(void*& p, pc::u16 size);
void FreeMemChecked(void*& p, pc::u16 size);
bool InRange(pc::u16 value, pc::u16 min, pc::u16 max);

// The result of the last port operation (0 success).
extern pc::u16 PortError;
pc::u16 GetPortError();
void SetPortError(pc::u16 code);

// Module start-up: installs the heap error handler (failed allocations
// yield nil instead of ending the program).
void UtilsStartup();
