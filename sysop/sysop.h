// The sysop console: status bar, hot keys, chat, type file, DOS shell.
#pragma once
