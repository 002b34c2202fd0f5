// DoorState: the door's one record of switches, counters and handles.
#include "term/door_state.h"

DoorStateRecord DoorState;

void DoorStateReset() { DoorState = DoorStateRecord{}; }
