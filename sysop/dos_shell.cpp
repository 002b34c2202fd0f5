#include "sysop/dos_shell.h"

// The shell and the memory swap behind it come later; until then the step
// is empty and the caller only sees the texts around it.
bool RunDosShell() { return true; }
