// Hands the terminal's key wait the sysop's hot keys; called once at
// start-up, before the door opens.
#pragma once

void SysopInstallSessionHooks();
