// The virtual PC: what the layers above may use, one face per part of the
// machine. Each folder's face names the headers the floors above may read;
// the files behind it are the folder's own.
#pragma once
#include "platform/bios/bios.h"
#include "platform/boot/boot.h"
#include "platform/core/core.h"
#include "platform/devices/devices.h"
#include "platform/dos/dos.h"
#include "platform/runtime/runtime.h"
