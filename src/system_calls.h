// The system calls through which a header is replaced, gathered in one
// table so that tests can make any of them fail.
#ifndef NUMRA_SYSTEM_CALLS_H_
#define NUMRA_SYSTEM_CALLS_H_

#include <sys/types.h>

namespace numra {

/// The calls that write, flush and install a new header.
struct SystemCalls {
  ssize_t (*write)(int fd, const void* data, size_t size);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*rename)(const char* from, const char* to);
};

/// The table in use: the real calls unless a test replaced them.
const SystemCalls& systemCalls();

/// Replaces the table until called again; nullptr restores the real calls.
void setSystemCallsForTesting(const SystemCalls* calls);

/// The real calls.
const SystemCalls& realSystemCalls();

}  // namespace numra

#endif  // NUMRA_SYSTEM_CALLS_H_
