/*
 * Starts the numra binary as a child process with the user, limits and streams a test asks for,
 * and collects how it ended and what it printed. The constructor prepares the streams, forks and
 * execs; captured output goes to files rather than pipes, so the child never blocks on a reader
 * and outputSoFar() can look at it during the run. wait() closes the input, reaps the child and
 * reads both files, and the destructor kills a child nobody waited for before it deletes them.
 */
#include "test_process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace numra_test {


namespace {

std::atomic<int> counter{0};

}  // namespace


std::string binaryFor(uid_t uid, std::string& why) {
  // Made on the first call and shared by later ones for the rest of the test process, whatever
  // their uid.
  static std::string copy;
  if (copy.empty()) {
    // Under the scratch root, which every user can reach, unlike a clone
    // in a private directory.
    std::string directory = scratchRoot() + "/numra-bin-XXXXXX";
    if (mkdtemp(directory.data()) == nullptr) {
      why = "cannot make a directory for a copy of the binary";
      return "";
    }
    // mkdtemp() makes the directory with mode 0700, which would keep other users out.
    chmod(directory.c_str(), 0755);
    const std::string target = directory + "/numra";
    writeFile(target, readFile(numraBinary()));
    chmod(target.c_str(), 0755);
    copy = target;
    static const std::string remove = directory;
    // The handler can capture nothing, hence the static; the file goes first because rmdir() takes
    // only an empty directory.
    std::atexit([] {
      unlink((remove + "/numra").c_str());
      rmdir(remove.c_str());
    });
  }
  if (geteuid() == 0) {
    // Whether `uid` can reach the copy: ask a child running as that user.
    const pid_t child = fork();
    if (child == 0) {
      // The group goes first: after setuid() the child is no longer root and could not change it.
      // access() then judges by the real uid, which setuid() from root has set too.
      if (setgid(uid) != 0 || setuid(uid) != 0) _exit(2);
      _exit(access(copy.c_str(), X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      why = "user " + std::to_string(uid) + " cannot run " + copy +
            " (is the scratch directory " + scratchRoot() + " reachable?)";
      return "";
    }
  }
  return copy;
}

Process::Process(const std::vector<std::string>& args, const Options& options) {
  const std::string stem = scratchRoot() + "/numra-io-" + std::to_string(getpid()) + "-" +
                           std::to_string(counter++);
  outPath_ = stem + ".out";
  errPath_ = stem + ".err";
  const std::string inPath = stem + ".in";
  int pipeFds[2] = {-1, -1};
  if (options.inputPipe) {
    if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  } else {
    writeFile(inPath, options.input);
    pipeFds[0] = open(inPath.c_str(), O_RDONLY | O_CLOEXEC);
    // The open descriptor keeps the contents readable, so no .in file has to be cleaned up later.
    unlink(inPath.c_str());
  }

  std::vector<std::string> argv = {options.argv0.empty() ? numraBinary() : options.argv0};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargs;
  for (std::string& a : argv) cargs.push_back(a.data());
  cargs.push_back(nullptr);

  std::string program = numraBinary();
  if (options.uid != 0 && geteuid() == 0) {
    std::string why;
    program = binaryFor(options.uid, why);
    if (program.empty()) throw std::runtime_error(why);
  }
  int unread[2] = {-1, -1};
  if (options.brokenPipe) {
    if (pipe(unread) != 0) throw std::runtime_error("pipe failed");
    close(unread[0]);
  }

  pid_ = fork();
  if (pid_ == 0) {
    const int in = pipeFds[0];
    const int out = options.brokenPipe ? unread[1]
                    : open(options.outputPath.empty() ? outPath_.c_str()
                                                      : options.outputPath.c_str(),
                           O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Nothing of the test's own, so descriptor limits mean what they say.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    if (options.closeInput) close(0);
    if (options.closeOutput) close(1);
    // The child starts as a shell would start it: default signal actions.
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    umask(options.umask);
    const struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (options.fileSizeLimit >= 0) {
      const struct rlimit limit = {static_cast<rlim_t>(options.fileSizeLimit),
                                   static_cast<rlim_t>(options.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.openFileLimit >= 0) {
      const struct rlimit limit = {static_cast<rlim_t>(options.openFileLimit),
                                   static_cast<rlim_t>(options.openFileLimit)};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    // Here and below, 126 reports a setup step that failed and 127 an exec that failed; both reach
    // the test as Outcome::status.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    if (options.uid != 0 && geteuid() == 0) {
      if (setgid(options.uid) != 0 || setuid(options.uid) != 0) _exit(126);
    }
    execv(program.c_str(), cargs.data());
    _exit(127);
  }
  if (unread[1] >= 0) close(unread[1]);
  close(pipeFds[0]);
  // Stays -1 without inputPipe, which makes closeInput() do nothing.
  inputFd_ = pipeFds[1];
}

Process::~Process() {
  if (!waited_) {
    // Only an unreaped pid is sure to be this child's; after wait() the number may belong to
    // another process.
    kill(pid_, SIGKILL);
    wait();
  }
  unlink(outPath_.c_str());
  unlink(errPath_.c_str());
}

void Process::terminate() { kill(pid_, SIGKILL); }

void Process::send(const std::string& text) {
  if (write(inputFd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    ADD_FAILURE() << "write to the child's input failed";
  }
}

void Process::closeInput() {
  if (inputFd_ >= 0) close(inputFd_);
  inputFd_ = -1;
}

std::string Process::outputSoFar() const { return readFile(outPath_); }

Outcome Process::wait() {
  // A child reading to the end of its input pipe would otherwise never finish, and neither would
  // this wait.
  closeInput();
  Outcome outcome;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  waited_ = true;
  // An exit with 1 gives status 1 and signal 0; a SIGKILL gives status -1 and signal 9.
  if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  outcome.out = readFile(outPath_);
  outcome.err = readFile(errPath_);
  return outcome;
}

}  // namespace numra_test
