// The process entry on Windows: the command line as the system has it, in
// UTF-8. Output to a console is written as UTF-16 (see platform.cc), so
// the console's code page, which is the console's and not this run's, is
// never changed.
#include "driver.h"

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "console_input.h"
#include "console_output.h"
#include "process.h"
#include "windows/wide_text.h"

namespace numra {

int numraMain(int argc, char** argv) {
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

  return runNumra(static_cast<int>(arguments.size()), pointers.data(), input, output, error);
}

}  // namespace numra
