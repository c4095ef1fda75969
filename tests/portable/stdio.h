// With NUMRA_WITHOUT_LINUX_CALLS, in front of the C library's <stdio.h>:
// renameat2's flags disappear, as on the POSIX systems that have no such
// call, so that the code for those systems is built and tested here.
#pragma GCC system_header
#include_next <stdio.h>
#undef RENAME_NOREPLACE
#undef RENAME_EXCHANGE
#undef RENAME_WHITEOUT
