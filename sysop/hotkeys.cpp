#include "sysop/hotkeys.h"

// Placeholders until the sysop console lands: no key is a command and no
// bar is drawn.
bool HandleSysopKey(pc::u8&) { return false; }
void DoorStatusBar(pc::u8) {}
