// The variant flag is set once per process, so the development cases run in
// this executable and the production ones in their own.
#include <gtest/gtest.h>

#include "console.h"

int main(int argc, char** argv) {
  velto_desk::set_dev_variant_from_identifier("com.velto.desk.dev");
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
