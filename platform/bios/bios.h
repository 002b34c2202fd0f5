// The BIOS of the virtual PC: the text screen and its int 10h services, the
// keyboard and its buffer, the local console that the door writes through,
// and the speaker. What the floors above may use of the BIOS.
#pragma once
#include "console.h"
#include "keyboard.h"
#include "speaker.h"
#include "video.h"
