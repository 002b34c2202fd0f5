// The core of the virtual PC: its basic types, memory, the CPU state and
// vector table, the I/O bus, the clock and the machine that boots and runs
// them. What the floors above may use of the core.
#pragma once
#include "clock.h"
#include "cp437.h"
#include "cpu.h"
#include "hangup.h"
#include "iobus.h"
#include "machine.h"
#include "memory.h"
#include "stderr_lines.h"
#include "types.h"
