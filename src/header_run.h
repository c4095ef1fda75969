// The three flows of a run on one header: show it, raise or set it, or ask
// for its numbers. Each returns a status; every line goes through Messages.
#ifndef NUMRA_HEADER_RUN_H_
#define NUMRA_HEADER_RUN_H_

#include <chrono>

#include "byte_source.h"
#include "command_line.h"
#include "messages.h"
#include "version_header.h"

namespace numra {

/// How a run on a header ended.
struct RunOutcome {
  int status = 0;          ///< the exit status, unless standard output failed
  bool written = false;    ///< the header holds new numbers
  VersionNumber version;   ///< the numbers written, when `written`
};

/// Carries out `request` on its header, with the answers of a dialogue on
/// `in`, waiting at most `lockTimeout` for the lock. Standard output is
/// flushed before the header is touched; if that fails the run stops with
/// status 1, and the caller reports the write error.
RunOutcome runOnHeader(const Request& request, ByteSource& in, Messages& messages,
                       std::chrono::milliseconds lockTimeout);

}  // namespace numra

#endif  // NUMRA_HEADER_RUN_H_
