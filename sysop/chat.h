// The sysop's chat with the caller: both sides type on one shared screen,
// each in his own colour, framed by the board's chat screens.
#pragma once
#include "platform/core/core.h"

// Runs until either side presses ESC; `key` holds each key read and ends
// holding ESC. Sysop keys still act during the chat and are not echoed.
void SysopChat(pc::u8& key);
