// The driver over string streams, on real files in a scratch directory.
#include "driver.h"

#include <gtest/gtest.h>

#include <sstream>

#include "temp_dir.h"

namespace numra {
namespace {

TEST(PrintUsage, NamesTheProgram) {
  std::ostringstream out;
  printUsage(out, "bin/numra");
  EXPECT_EQ(out.str(),
            "Usage: bin/numra <option(s)>\nOptions:\n"
            "    -incmajor    increment the MAJOR version\n"
            "    -incminor    increment the MINOR version\n"
            "    -incbuild    increment the BUILD version\n\n");
}

}  // namespace
}  // namespace numra
