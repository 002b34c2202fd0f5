// The application form.
#pragma once

// The program's entry after the process starts: boots the virtual PC,
// starts the modules in their order and runs the form. Returns only when
// the machine halts through a test hook.
int QuillonMain(int argc, char** argv);
