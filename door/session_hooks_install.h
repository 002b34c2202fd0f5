// Hands the terminal's key wait and macros what they need from the door's
// session; called once at start-up, before the door opens.
#pragma once

void DoorInstallSessionHooks();
