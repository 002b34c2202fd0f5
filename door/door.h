// The door kit's session layer: what the application and the other layers
// may use.
#pragma once
#include "term/door_state.h"
