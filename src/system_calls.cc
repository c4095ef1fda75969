/*
 * Holds the real calls in one table and the pointer that tests redirect; a test's table is not
 * copied and must outlive its use.
 */
#include "system_calls.h"

#include <stdio.h>
#include <unistd.h>

namespace numra {

namespace {

const SystemCalls kReal = {::write, ::fsync, ::close, ::rename};
const SystemCalls* current = &kReal;

}  // namespace

const SystemCalls& systemCalls() { return *current; }

void setSystemCallsForTesting(const SystemCalls* calls) {
  current = calls != nullptr ? calls : &kReal;
}

const SystemCalls& realSystemCalls() { return kReal; }

}  // namespace numra
