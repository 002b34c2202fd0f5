/*
 * Keeps the shared state record; a reset drops handles without closing them.
 */
#include "term/door_state.h"

PC_IDLE_DATA DoorStateRecord DoorState;

void DoorStateReset() { DoorState = DoorStateRecord{}; }
