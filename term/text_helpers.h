// Small helpers every part of the kit uses: ANSI colour text, decimal
// numbers and laid-out strings.
#pragma once
#include <string_view>

#include "platform/core/core.h"

// Entry n is the ANSI colour digit of PC colour n. The order is its own
// inverse, so entry n is also the PC colour of ANSI colour n.
inline constexpr char AnsiColorOrder[] = "04261537";

// ESC "[" then "5;" (colour 128+, blinking) or "0;", then "1;" for a bright
// colour, then "3" and the colour digit. The caller appends the "m".
pc::String AnsiForeground(pc::u8 colour);
// ESC "[4" and the colour digit, or ";4" and the digit when continued.
pc::String AnsiBackground(pc::u8 colour, bool continued);

// Decimal text, right-aligned with spaces to at least `width` characters.
pc::String NumToStr(pc::i32 value, pc::u8 width);
// Leading spaces, optional sign, decimal digits or "$" and hex digits; the
// low 16 bits of the number, or 0 for anything malformed.
pc::u16 StrToNum(std::string_view text);

// Exactly `width` characters: the text cut or filled on the right.
pc::String PadString(std::string_view text, pc::u8 width, char fill);
// Exactly `width` characters: the text centred (extra fill on the right),
// or its middle part when it is longer than the field.
pc::String CenterString(std::string_view text, pc::u8 width, char fill);
