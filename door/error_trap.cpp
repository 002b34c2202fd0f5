#include "door/error_trap.h"

// Placeholder until the error trap lands: the runtime's own message stands.
void ReportRuntimeError() {}
