// The build's copy of a header (--copy-to), on Windows.
#ifndef NUMRA_WINDOWS_COPY_FILE_H_
#define NUMRA_WINDOWS_COPY_FILE_H_

#include <string>

#include "header_file.h"

namespace numra {

/// HeaderFile::prepareCopy() on Windows, which readies nothing: whether the
/// copy of the header text `text` can be written at `path`.
CopyOutcome checkCopyAt(const std::string& path, const std::string& text);

/// HeaderFile::writeCopy() on Windows.
CopyOutcome writeCopyAt(const std::string& path, const std::string& text);

}  // namespace numra

#endif  // NUMRA_WINDOWS_COPY_FILE_H_
