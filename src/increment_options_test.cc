/*
 * Runs a table of options through applyIncrementOption, each on a fresh copy of its starting
 * numbers. The return value and all three counters are compared, so a change to a counter that was
 * not named fails too, and each failure prints its option.
 */
#include "increment_options.h"

#include <gtest/gtest.h>

namespace numra {
namespace {

TEST(ApplyIncrementOption, RaisesOnlyTheNamedCounter) {
  const struct {
    const char* option;
    VersionNumber start;
    bool found;
    // Equal to `start` wherever `found` is false, as an unknown option must change nothing.
    VersionNumber expected;
  } cases[] = {
      {"-incmajor", {1, 4, 28}, true, {2, 4, 28}},
      {"-incminor", {1, 4, 28}, true, {1, 5, 28}},
      {"-incbuild", {1, 4, 28}, true, {1, 4, 29}},
      {"-incmajorX", {1, 4, 28}, true, {2, 4, 28}},
      {"-incbuild2", {1, 4, 28}, true, {1, 4, 29}},
      {"-INCBUILD", {1, 4, 28}, false, {1, 4, 28}},
      {"incbuild", {1, 4, 28}, false, {1, 4, 28}},
      {"-incbuil", {1, 4, 28}, false, {1, 4, 28}},
      {"", {1, 4, 28}, false, {1, 4, 28}},
      {"-incbuilD", {1, 4, 28}, false, {1, 4, 28}},
      // A counter wraps at 65536 and leaves the others alone.
      {"-incbuild", {7, 8, 65535}, true, {7, 8, 0}},
  };
  for (const auto& c : cases) {
    VersionNumber v = c.start;
    EXPECT_EQ(applyIncrementOption(c.option, v), c.found) << c.option;
    EXPECT_EQ(v.major, c.expected.major) << c.option;
    EXPECT_EQ(v.minor, c.expected.minor) << c.option;
    EXPECT_EQ(v.build, c.expected.build) << c.option;
  }
}

}  // namespace
}  // namespace numra
