// Making numra's own files beside the header and its copy, in place of
// what a killed run left under their names.
#ifndef NUMRA_POSIX_LEFTOVERS_H_
#define NUMRA_POSIX_LEFTOVERS_H_

#include <string>

#include "numra_files.h"
#include "posix/critical_section.h"

namespace numra {

/// Creates numra's file `name` in `directory` as createPendingFile() does,
/// with O_CREAT | O_EXCL added to `flags`, after removing the file that a
/// killed run left under that name, which is never opened: only a run that
/// holds the lock for that name makes it. The descriptor, or -1 with errno
/// kept; `inTheWay` is set when the name stands and cannot be removed from
/// a directory that would take new files. EEXIST without `inTheWay`: the
/// name was removed, and made again by another at once.
int createOwnFile(PendingFile which, int directory, const std::string& name, int flags,
                  unsigned mode, bool& inTheWay);

}  // namespace numra

#endif  // NUMRA_POSIX_LEFTOVERS_H_
