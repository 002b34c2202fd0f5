// The modules' start-ups, in the one order the kit depends on.
#pragma once

void StartModules();
