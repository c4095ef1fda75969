// With NUMRA_WITHOUT_LINUX_CALLS, in front of the C library's <fcntl.h>:
// Linux's open file description locks and O_PATH disappear, as on the
// POSIX systems that lack them, so that the code for those systems is
// built and tested here.
#pragma GCC system_header
#include_next <fcntl.h>
#undef F_OFD_GETLK
#undef F_OFD_SETLK
#undef F_OFD_SETLKW
#undef O_PATH
