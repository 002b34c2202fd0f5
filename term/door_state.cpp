#include "term/door_state.h"

DoorStateRecord DoorState;

void DoorStateReset() { DoorState = DoorStateRecord{}; }
