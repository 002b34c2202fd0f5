// Colour codes written in plain characters: pipe codes ("|" and two decimal
// digits) and @X codes ("@X" and two hex digits). Each becomes an ANSI SGR
// sequence for a caller with ANSI and disappears for one without.
#pragma once
#include "platform/core/core.h"

// Rewrite the text in place, cut to 255 characters. Malformed codes stay as
// text; well-formed codes with no meaning are removed.
void ExpandPipeCodes(pc::String& text);
void ExpandColorCodes(pc::String& text);

// The colour text the board configuration holds for pipe code 50 + n and
// @X code 90 + n (n 1..4), inserted as it is. A board without a
// configuration file gets defaults when the drop files are read.
pc::PStr<10> PipeColor(int n);

// Decimal text of n, with a leading "0" when it has one digit.
pc::PStr<4> TwoDigitCode(pc::u16 n);

// Sets both colours on both sides by printing pipe codes (nothing without
// ANSI). Foreground 0..15, or 20..35 for blinking; background 0..7.
void DoorSetColors(pc::u8 foreground, pc::u8 background);
