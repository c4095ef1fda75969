// The process entry on Windows: the command line as the system has it, in
// UTF-8, and a console that shows UTF-8 paths as they are.
#include "driver.h"

#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <string>
#include <vector>

#include "console_input.h"
#include "console_output.h"
#include "platform.h"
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

}  // namespace

int numraMain(int argc, char** argv) {
  // Registered first, so that it runs after the layer's own handler.
  SetConsoleCtrlHandler(restoreCodePageOnInterrupt, TRUE);
  const StandardStreams streams = prepareProcess();
  ConsoleInput input(0, streams.inputClosed);
  ConsoleOutput output(1, streams.outputClosed);
  ConsoleOutput error(2, streams.errorClosed);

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
  const int status =
      runNumra(static_cast<int>(arguments.size()), pointers.data(), input, output, error);
  restoreCodePage();
  return status;
}

}  // namespace numra
