#include <gtest/gtest.h>

#include "form/startup.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Tests boot bare machines; the key wait still watches the call and
  // offers the sysop his keys, as in the door.
  InstallSessionHooks();
  return RUN_ALL_TESTS();
}
