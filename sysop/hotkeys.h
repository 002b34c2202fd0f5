// The sysop's keys on the local keyboard, and the status bar they redraw.
#pragma once
#include "platform/types.h"

// Offered every local key; true when the key was a sysop command and is
// consumed. It may also change the key it lets through.
bool HandleSysopKey(pc::u8& key);
// Draws the two-line status bar with the given page.
void DoorStatusBar(pc::u8 page);
