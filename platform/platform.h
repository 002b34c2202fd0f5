// The virtual PC: what the layers above may use.
#pragma once
#include "clock.h"
#include "console.h"
#include "cpu.h"
#include "dos.h"
#include "iobus.h"
#include "keyboard.h"
#include "machine.h"
#include "memory.h"
#include "runtime.h"
#include "speaker.h"
#include "types.h"
#include "video.h"
