// The devices on the virtual PC's bus and the lines behind its serial
// ports: the interrupt controller, the UARTs, the FOSSIL driver on int 14h,
// the telnet and in-memory lines, and the set-up that gives each port its
// line. What the floors above may use of the devices.
#pragma once
#include "fossil.h"
#include "host_line.h"
#include "memory_line.h"
#include "pic.h"
#include "serial_setup.h"
#include "telnet.h"
#include "uart.h"
