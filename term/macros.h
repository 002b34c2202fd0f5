// Text macros: "@" + name + "@" in printed text replaced by the current
// value (the caller's name, the board's name, the time...).
#pragma once
#include "platform/types.h"

void ExpandMacros(pc::String& text);
