# cmake -DNUMRA_HEADER=<header> -DNUMRA_COPY=<copy> -DNUMRA_MARK=<line> -P numraCopyHeader.cmake
# Writes <copy> as numra --copy-to would: the mark line, then the header's
# text, the mark ended as the header's first line is, through a temporary
# file beside it and a rename, so that a compiler never reads part of one.
file(READ "${NUMRA_HEADER}" text)
string(FIND "${text}" "\n" newline)
set(line_end "\n")
if(newline GREATER 0)
  math(EXPR before "${newline} - 1")
  string(SUBSTRING "${text}" ${before} 1 last)
  if(last STREQUAL "\r")
    set(line_end "\r\n")
  endif()
endif()
string(RANDOM LENGTH 8 ALPHABET 0123456789abcdef unique)
set(temporary "${NUMRA_COPY}.numra-${unique}.tmp")
file(WRITE "${temporary}" "${NUMRA_MARK}${line_end}${text}")
file(RENAME "${temporary}" "${NUMRA_COPY}")
