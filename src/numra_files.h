// The names of numra's own files beside the header and its copy, which the
// next run finds a killed run's file by, without listing the directory.
#ifndef NUMRA_NUMRA_FILES_H_
#define NUMRA_NUMRA_FILES_H_

#include <string>

namespace numra {

/// The files that numra makes beside the header or its copy.
enum class NumraFile {
  Temporary,  ///< a new header, until it is renamed into place
  Spare,      ///< a first run's header, until it is linked into place
  Copy,       ///< a new copy, until it is moved into place
};

/// The one name of numra's file of `kind` beside the file named `beside`
/// (the header's file name, or the copy's): ".numra-", sixteen hex digits
/// of a hash of `beside`, then ".tmp", or ".new" for a spare; a copy's
/// starts ".numra-copy-". Two files in one directory keep theirs apart, and
/// its length is fixed, whatever the length of `beside`.
std::string numraFileName(NumraFile kind, const std::string& beside);

/// Whether the last part of `path` is a name that numra gives its own files
/// beside a header or a copy: those of numraFileName() (also with the eight
/// hex digits of earlier versions), and the lock files ".numra-posix.lock"
/// and ".numra.lock".
bool isNumraFileName(const std::string& path);

}  // namespace numra

#endif  // NUMRA_NUMRA_FILES_H_
