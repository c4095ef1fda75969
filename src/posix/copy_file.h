// The build's copy of a header (--copy-to), on POSIX systems.
#ifndef NUMRA_POSIX_COPY_FILE_H_
#define NUMRA_POSIX_COPY_FILE_H_

#include <string>

#include "header_file.h"

namespace numra {

/// writeCopyAt() for a run that holds the lock of the header's open
/// directory `headerDirectory` (-1: none), which then also covers a copy
/// in that directory; elsewhere the run takes its turn with other runs
/// that write beside the copy.
CopyOutcome writeCopyBeside(const std::string& path, const std::string& text,
                            int headerDirectory);

}  // namespace numra

#endif  // NUMRA_POSIX_COPY_FILE_H_
