// Inside the emulator: the control bytes its parser and its fast path both
// act on.
#pragma once
#include "platform/core/core.h"

constexpr pc::u8 kBel = 7;
constexpr pc::u8 kBs = 8;
constexpr pc::u8 kLf = 10;
constexpr pc::u8 kFf = 12;
constexpr pc::u8 kCr = 13;
constexpr pc::u8 kEsc = 27;
