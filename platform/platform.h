// The virtual PC: what the layers above may use.
#pragma once
#include "runtime.h"
#include "platform/bios/bios.h"
#include "platform/core/core.h"
#include "platform/dos/dos.h"
