// The virtual PC: what the layers above may use.
#pragma once
#include "platform/bios/bios.h"
#include "platform/core/core.h"
#include "platform/dos/dos.h"
#include "platform/runtime/runtime.h"
