// The runtime error trap: the report a door shows when it ends with a
// runtime error.
#pragma once

// Shows the report of the pending runtime error and clears it, so the door
// ends with error level 0.
void ReportRuntimeError();
