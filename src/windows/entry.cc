// The process entry on Windows: the command line as the system has it, in
// UTF-8, and a console that shows UTF-8 paths as they are.
#include "driver.h"

#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "console_input.h"
#include "header_file.h"
#include "windows/wide_text.h"

namespace numra {

namespace {

// The console's code page belongs to the console, not to this process:
// it is put back however the run ends. Read by the interrupt handler's
// thread.
std::atomic<UINT> previousOutputCodePage{0};

void restoreCodePage() {
  const UINT previous = previousOutputCodePage.load();
  if (previous != 0) SetConsoleOutputCP(previous);
}

BOOL WINAPI restoreCodePageOnInterrupt(DWORD) {
  restoreCodePage();
  return FALSE;
}

// Stands for a standard stream that the process was started without:
// every write fails as a write to a closed descriptor would.
class ClosedStreamBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type) override {
    errno = EBADF;
    return traits_type::eof();
  }
  int sync() override {
    errno = EBADF;
    return -1;
  }
};

}  // namespace

int numraMain(int argc, char** argv) {
  // Registered first, so that it runs after the layer's own handler.
  SetConsoleCtrlHandler(restoreCodePageOnInterrupt, TRUE);
  const StandardStreams streams = prepareProcess();
  static ClosedStreamBuffer closedOutput, closedError;
  if (streams.outputClosed) std::cout.rdbuf(&closedOutput);
  if (streams.errorClosed) std::cerr.rdbuf(&closedError);
  // A process started without standard input has a C stream that cannot
  // be read at all; it is taken as an empty input, as before.
  static ConsoleInput input(stdin);
  if (!streams.inputClosed) std::cin.rdbuf(&input);

  // The narrow argv is in the ANSI code page and loses what it cannot show.
  std::vector<std::string> arguments;
  int count = 0;
  if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) arguments.push_back(toUtf8(wide[i]));
    LocalFree(wide);
  } else {
    for (int i = 0; i < argc; ++i) arguments.push_back(argv[i]);
  }
  std::vector<const char*> pointers;
  for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
  pointers.push_back(nullptr);

  const UINT previous = GetConsoleOutputCP();
  previousOutputCodePage = previous;
  if (previous != 0) SetConsoleOutputCP(CP_UTF8);
  const int status = runNumra(static_cast<int>(arguments.size()), pointers.data(), std::cin,
                              std::cout, std::cerr);
  restoreCodePage();
  return status;
}

}  // namespace numra
