/*
 * Matches an option by its first nine characters, then raises the named counter or zeroes those
 * below it. These are separate calls, so raising alone resets nothing.
 */
#include "increment_options.h"

#include <cstring>

namespace numra {

namespace {

// A shorter option differs at its terminating NUL, so it never matches.
bool matches(const char* option, const char* name) { return std::strncmp(option, name, 9) == 0; }

}  // namespace

bool applyIncrementOption(const char* option, VersionNumber& version) {
  const bool incMajor = matches(option, "-incmajor");
  const bool incMinor = matches(option, "-incminor");
  const bool incBuild = matches(option, "-incbuild");
  if (incMajor) ++version.major;
  if (incMinor) ++version.minor;
  if (incBuild) ++version.build;
  return incMajor || incMinor || incBuild;
}

void resetBelow(const char* option, VersionNumber& version) {
  if (matches(option, "-incmajor")) version.minor = 0;
  if (matches(option, "-incmajor") || matches(option, "-incminor")) version.build = 0;
}

}  // namespace numra
