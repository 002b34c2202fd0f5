// The sysop console: status bar, hot keys, chat, type file, DOS shell.
#pragma once
#include "sysop/chat.h"
#include "sysop/dos_shell.h"
#include "sysop/hotkeys.h"
#include "sysop/status_bar.h"
#include "sysop/type_file.h"
