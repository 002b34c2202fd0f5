// The virtual PC: what the layers above may use.
#pragma once
#include "dos.h"
#include "runtime.h"
#include "platform/core/core.h"
#include "platform/bios/bios.h"
