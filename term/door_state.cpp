// The door's one record of switches, counters and handles (DoorState).
#include "term/door_state.h"

DoorStateRecord DoorState;

void DoorStateReset() { DoorState = DoorStateRecord{}; }
