// The entry of the end-to-end tests: the binary under test comes from
// --numra=PATH, as CTest passes it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "test_process.h"

namespace numra_test {

const char kBanner[] =
    "\n"
    "-----------------------\n"
    "NUMRA - Version Control\n"
    "-----------------------\n";

namespace {

std::string binary;

}  // namespace

const std::string& numraBinary() { return binary; }

Outcome run(const std::vector<std::string>& args, const Options& options) {
  return Process(args, options).wait();
}

bool Process::waitForOutput(const std::string& text, int timeoutMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (outputSoFar().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

}  // namespace numra_test

int main(int argc, char** argv) {
#ifdef _WIN32
  // What a program that wine ends abruptly had printed is kept.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
#endif
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--numra=", 8) == 0) numra_test::binary = argv[i] + 8;
  }
  if (numra_test::binary.empty() && !testing::GTEST_FLAG(list_tests)) {
    std::fprintf(stderr, "usage: %s --numra=PATH_TO_NUMRA [gtest options]\n", argv[0]);
    return 2;
  }
  return RUN_ALL_TESTS();
}
