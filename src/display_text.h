// Text that numra takes from outside (a path, an argument, a name read from
// a file), made safe to print: no byte of it can move the cursor, end a
// line or start a terminal's control sequence.
#ifndef NUMRA_DISPLAY_TEXT_H_
#define NUMRA_DISPLAY_TEXT_H_

#include <string>

namespace numra {

/// True where `text` holds a byte below 0x20, 0x7F, a byte that is not part
/// of valid UTF-8, or the UTF-8 form of a C1 control (U+0080 to U+009F).
bool needsEscaping(const std::string& text);

/// `text` as given where it needs no escaping; otherwise each such byte as
/// \n, \r, \t or \xHH (lower-case hex) and each backslash as \\.
std::string displayed(const std::string& text);

/// `text` as one word for a POSIX shell, in single quotes where needed;
/// where it needs escaping, as $'...' with the escapes above, which bash,
/// zsh and ksh read and a plain POSIX sh may not.
std::string shellWord(const std::string& text);

}  // namespace numra

#endif  // NUMRA_DISPLAY_TEXT_H_
