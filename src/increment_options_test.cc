#include "increment_options.h"

#include <gtest/gtest.h>

namespace numra {
namespace {

TEST(ApplyIncrementOption, RaisesOnlyTheNamedCounter) {
  const struct {
    const char* option;
    bool found;
    VersionNumber expected;
  } cases[] = {
      {"-incmajor", true, {2, 4, 28}},   {"-incminor", true, {1, 5, 28}},
      {"-incbuild", true, {1, 4, 29}},   {"-incmajorX", true, {2, 4, 28}},
      {"-incbuild2", true, {1, 4, 29}},  {"-INCBUILD", false, {1, 4, 28}},
      {"incbuild", false, {1, 4, 28}},   {"-incbuil", false, {1, 4, 28}},
      {"", false, {1, 4, 28}},           {"-incbuilD", false, {1, 4, 28}},
  };
  for (const auto& c : cases) {
    VersionNumber v{1, 4, 28};
    EXPECT_EQ(applyIncrementOption(c.option, v), c.found) << c.option;
    EXPECT_EQ(v.major, c.expected.major) << c.option;
    EXPECT_EQ(v.minor, c.expected.minor) << c.option;
    EXPECT_EQ(v.build, c.expected.build) << c.option;
  }
}

TEST(ApplyIncrementOption, WrapsAt65536) {
  VersionNumber v{7, 8, 65535};
  EXPECT_TRUE(applyIncrementOption("-incbuild", v));
  EXPECT_EQ(v.build, 0);
  EXPECT_EQ(v.major, 7);
  EXPECT_EQ(v.minor, 8);
}

}  // namespace
}  // namespace numra
