// The test process runner on Windows: CreateProcessW, with standard output
// and error in files and standard input from a file or a pipe.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "test_process.h"

namespace numra_test {


namespace {

std::atomic<int> counter{0};

// Handles become inheritable only while one child is started, so that no
// child holds another's pipe open.
std::mutex starting;

// One argument as CommandLineToArgvW and the C runtime split it again.
void appendQuoted(std::wstring& line, const std::wstring& argument) {
  if (!line.empty()) line += L' ';
  // An empty argument needs the quotes too, or it would vanish from the line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows, so only then are they doubled, plus one to
    // escape the quote itself: one backslash before a quote becomes three, while the one in C:\my
    // dir stays single.
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  // The closing quote follows these, so they are doubled as well: a single trailing backslash
  // becomes two, which are read back as one.
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

HANDLE openOutput(const std::string& path) {
  // Shared, so that the test can read what the child has written so far.
  return CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Drops a CR only in front of an LF, so that tests can expect plain newlines; a lone CR stays, and
// "a\r\r\n" becomes "a\r\n".
std::string withNewlines(std::string text) {
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    result += text[i];
  }
  return result;
}

// Resets the handle, so a second call does nothing; wait() relies on that when the test has called
// closeInput() before.
void closeIfOpen(void*& handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  handle = nullptr;
}

}  // namespace


// Does not read uid, umask or the two limits in the options, so they have no effect here.
// INVALID_HANDLE_VALUE marks a stream that stays closed.
Process::Process(const std::vector<std::string>& args, const Options& options) {
  const std::string stem = scratchRoot() + "\\numra-io-" + std::to_string(GetCurrentProcessId()) +
                           "-" + std::to_string(counter++);
  outPath_ = stem + ".out";
  errPath_ = stem + ".err";
  HANDLE input = INVALID_HANDLE_VALUE;
  if (options.inputPipe) {
    HANDLE writing = nullptr;
    if (!CreatePipe(&input, &writing, nullptr, 0)) throw std::runtime_error("CreatePipe failed");
    // The writing end is never made inheritable, so the child sees the end of its input as soon as
    // closeInput() closes this one handle.
    input_ = writing;
  } else if (!options.closeInput) {
    const std::string inPath = stem + ".in";
    writeFile(inPath, options.input);
    // Gone once the child and this process have closed it.
    input = CreateFileW(wide(inPath).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (input == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open the child's input");
  }
  HANDLE output = INVALID_HANDLE_VALUE;
  if (options.brokenPipe) {
    HANDLE reading = nullptr;
    if (!CreatePipe(&reading, &output, nullptr, 0)) throw std::runtime_error("CreatePipe failed");
    // Leaves a pipe without a reader, on which the child's writes fail.
    CloseHandle(reading);
  } else if (!options.closeOutput) {
    output = openOutput(options.outputPath.empty() ? outPath_ : options.outputPath);
    if (output == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open the child's output");
  }
  HANDLE error = openOutput(errPath_);
  if (error == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open the child's error output");

  std::wstring commandLine;
  appendQuoted(commandLine, wide(options.argv0.empty() ? numraBinary() : options.argv0));
  for (const std::string& arg : args) appendQuoted(commandLine, wide(arg));
  // Passed apart from the command line, so argv0 may be any name and the same binary still runs.
  const std::wstring program = wide(numraBinary());
  const std::wstring cwd = wide(options.cwd);

  // A closed stream is no handle at all, as for a program started so.
  std::vector<HANDLE> inherited;
  for (HANDLE handle : {input, output, error}) {
    if (handle != INVALID_HANDLE_VALUE) inherited.push_back(handle);
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input == INVALID_HANDLE_VALUE ? nullptr : input;
  startup.hStdOutput = output == INVALID_HANDLE_VALUE ? nullptr : output;
  startup.hStdError = error;
  PROCESS_INFORMATION started = {};
  BOOL created = FALSE;
  DWORD startError = 0;
  {
    std::lock_guard<std::mutex> guard(starting);
    for (HANDLE handle : inherited) SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    // Under wine a start can fail for a moment when many run at once.
    for (int attempt = 0; attempt < 20; ++attempt) {
      // CreateProcessW may write into the command line, so it gets a modifiable buffer. Twenty
      // attempts with 50 ms after each failure wait about a second before giving up.
      created = CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0,
                               nullptr, cwd.empty() ? nullptr : cwd.c_str(), &startup, &started);
      if (created) break;
      startError = GetLastError();
      Sleep(50);
    }
    for (HANDLE handle : inherited) SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
  }
  // The child has its own copies now. Keeping these would hold the delete-on-close input file in
  // existence; they are closed before the check, so a failed start releases them too.
  for (HANDLE handle : inherited) CloseHandle(handle);
  if (!created) {
    throw std::runtime_error("CreateProcessW failed for " + numraBinary() + " (error " +
                             std::to_string(startError) + ")");
  }
  CloseHandle(started.hThread);
  process_ = started.hProcess;
}

Process::~Process() {
  if (!waited_) {
    TerminateProcess(process_, 1);
    wait();
  }
  closeIfOpen(process_);
  DeleteFileW(wide(outPath_).c_str());
  DeleteFileW(wide(errPath_).c_str());
}

// Gives a running child exit status 1, while Outcome::signal stays 0 in this runner.
void Process::terminate() { TerminateProcess(process_, 1); }

void Process::send(const std::string& text) {
  DWORD written = 0;
  if (!WriteFile(input_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
      written != text.size()) {
    ADD_FAILURE() << "write to the child's input failed";
  }
}

void Process::closeInput() { closeIfOpen(input_); }

std::string Process::outputSoFar() const { return withNewlines(readFile(outPath_)); }

Outcome Process::wait() {
  // Comes first, or a child reading to the end of its pipe would keep the wait below from
  // returning.
  closeInput();
  Outcome outcome;
  WaitForSingleObject(process_, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process_, &status);
  waited_ = true;
  // A crash code such as 0xC0000005 turns negative here, -1073741819.
  outcome.status = static_cast<int>(status);
  outcome.out = withNewlines(readFile(outPath_));
  outcome.err = withNewlines(readFile(errPath_));
  return outcome;
}

}  // namespace numra_test
