// The application form: what the program's entry (form/quillon_main.cpp)
// and the tests use of this folder.
#pragma once

#include "form/application.h"
#include "form/startup.h"
