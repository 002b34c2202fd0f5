// The sysop shows the caller a file: the bar becomes a one-line field for
// its path, read from the local keyboard only.
#pragma once

// Prompts on the bar, puts the last page back, and shows the file (with
// the More prompt) when it exists. ESC, an empty name, the end of the
// local keys or no key for the inactivity limit shows nothing; a caller who
// hangs up meanwhile ends the door (level 99).
void TypeFilePrompt();
