// The virtual PC: what the layers above may use.
#pragma once
#include "platform/core/core.h"
#include "console.h"
#include "dos.h"
#include "keyboard.h"
#include "runtime.h"
#include "speaker.h"
#include "video.h"
