// The options that raise one counter without asking anything.
#ifndef NUMRA_INCREMENT_OPTIONS_H_
#define NUMRA_INCREMENT_OPTIONS_H_

#include "version_header.h"

namespace numra {

/// Raises the counter that `option` names ("-incmajor", "-incminor" or
/// "-incbuild", matched on their first nine characters, so "-incbuild2"
/// counts) by one, wrapping at 65536; false, with `version` unchanged, when
/// it names none.
bool applyIncrementOption(const char* option, VersionNumber& version);

/// Sets the counters below the one that `option` raises to 0, as semantic
/// versioning does (-incmajor: minor and build; -incminor: build).
void resetBelow(const char* option, VersionNumber& version);

}  // namespace numra

#endif  // NUMRA_INCREMENT_OPTIONS_H_
