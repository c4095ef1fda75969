// The build's copy of a header (--copy-to), on Windows.
#ifndef NUMRA_WINDOWS_COPY_FILE_H_
#define NUMRA_WINDOWS_COPY_FILE_H_

#include <string>

#include "header_file.h"

namespace numra {

/// HeaderFile::checkCopy() for the copy at `path` of header text `text`.
CopyOutcome checkCopyAt(const std::string& path, const std::string& text);

/// HeaderFile::writeCopy() for the copy at `path` of header text `text`.
CopyOutcome writeCopyAt(const std::string& path, const std::string& text);

}  // namespace numra

#endif  // NUMRA_WINDOWS_COPY_FILE_H_
