// The serial library: what the door kit may use.
#pragma once
#include "comm/timer.h"
#include "comm/utils.h"
#include "comm/port.h"
#include "comm/uart.h"
#include "comm/fossil_driver.h"
#include "comm/modem.h"
