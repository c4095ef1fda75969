#include "driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <iostream>

#include "header_file.h"
#include "increment_options.h"
#include "interactive.h"
#include "version_header.h"

#ifndef NUMRA_VERSION
#define NUMRA_VERSION "0.0.0"
#endif

namespace numra {

const char kUsageText[] =
    "Usage: $0 <option(s)>\n"
    "Options:\n"
    "    -incmajor    increment the MAJOR version\n"
    "    -incminor    increment the MINOR version\n"
    "    -incbuild    increment the BUILD version\n"
    "\n";

namespace {

const char kBanner[] =
    "\n"
    "-----------------------\n"
    "NUMRA - Version Control\n"
    "-----------------------\n";

// Long enough for a queue of parallel builds, short enough that a stuck
// holder is reported while someone is still watching.
constexpr std::chrono::milliseconds kLockTimeout{5000};

struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) close(fd);
  }
};

// From this size on, freeing a replaced header is left to a helper process.
constexpr off_t kLargeHeader = 4 << 20;

enum class ReadResult { Read, Missing, Refused };

class HeaderRun {
 public:
  HeaderRun(std::string path, std::istream& in, std::ostream& out)
      : path_(std::move(path)), target_(resolveHeaderTarget(path_)), in_(in), out_(out) {}

  int run(const char* option) {
    DirectoryLock lock;
    if (option != nullptr && !lockDirectory(lock)) return kExitFailure;

    bool headerWasRead = false;
    switch (readHeader()) {
      case ReadResult::Refused: return kExitFailure;
      case ReadResult::Read: headerWasRead = true; break;
      case ReadResult::Missing: break;
    }

    ReplacementFile replacement;
    if (!replacement.create(target_)) {
      out_ << "Create file \"" << path_ << "\" failed.\n" << std::flush;
      return kExitFailure;
    }
    if (!headerWasRead) out_ << "Create file...\n";

    if (option == nullptr) {
      editVersionInteractively(in_, out_, version_);
      // The lock is held only for the write, never while the user types.
      if (!lockDirectory(lock)) return kExitFailure;
    } else if (!applyIncrementOption(option, version_)) {
      out_ << "No operation found.\n" << std::flush;
      return kExitUsage;
    }

    if (!replacement.write(formatVersionHeader(version_)) || !replacement.commit()) {
      out_ << "Write file \"" << path_ << "\" failed.\n" << std::flush;
      return kExitFailure;
    }
    lock.release();
    // Freeing a large old header's blocks can cost more than the whole
    // run; nothing needs to wait for it.
    if (oldHeader_.fd >= 0 && oldHeaderIsLarge_) {
      closeInBackground(oldHeader_.fd);
      oldHeader_.fd = -1;
    }
    out_ << "Version: " << version_.major << "." << version_.minor << "-" << version_.build
         << "\n" << std::flush;
    return kExitSuccess;
  }

 private:
  bool lockDirectory(DirectoryLock& lock) {
    switch (lock.acquire(target_, kLockTimeout)) {
      case DirectoryLock::Result::Locked:
      case DirectoryLock::Result::NoDirectory:
        return true;
      case DirectoryLock::Result::TimedOut:
        out_ << "Timed out waiting for another run on \"" << path_ << "\".\n" << std::flush;
        return false;
      case DirectoryLock::Result::Failed:
        break;
    }
    out_ << "Lock for \"" << path_ << "\" failed.\n" << std::flush;
    return false;
  }

  ReadResult readHeader() {
    // Non-blocking, so that a FIFO or a device is refused, not waited on.
    FileDescriptor& file = oldHeader_;
    file.fd = open(target_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file.fd < 0) {
      const int error = errno;
      out_ << "Open file \"" << path_ << "\" failed.\n";
      // Only a header that is not there yet starts from 0.0.0; one that is
      // there but unreadable would lose its numbers.
      if (error == ENOENT || error == ENOTDIR) return ReadResult::Missing;
      out_ << std::flush;
      return ReadResult::Refused;
    }
    struct stat status;
    if (fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode)) {
      out_ << "\"" << path_ << "\" is not a regular file; left unchanged.\n" << std::flush;
      return ReadResult::Refused;
    }

    FdInputBuffer buffer(file.fd);
    std::istream stream(&buffer);
    HeaderReader reader(stream);
    const FieldsFound found = readVersion(reader, version_);
    if (!found.major) {
      out_ << "Version-Major not found.\n";
    } else if (!found.minor) {
      out_ << "Version-Minor not found.\n";
    }
    if (!found.build) out_ << "Version-Build not found.\n";

    if (buffer.failed()) {
      out_ << "Read file \"" << path_ << "\" failed.\n" << std::flush;
      return ReadResult::Refused;
    }
    if (!found.major && status.st_size > 0 && !mentionsVersion(file.fd)) {
      out_ << "No version found in \"" << path_ << "\"; file left unchanged.\n" << std::flush;
      return ReadResult::Refused;
    }
    oldHeaderIsLarge_ = status.st_size >= kLargeHeader && status.st_nlink == 1;
    return ReadResult::Read;
  }

  // Whether the file names any field at all, in any order.
  static bool mentionsVersion(int fd) {
    for (const VersionField field : {VersionField::Minor, VersionField::Build}) {
      if (lseek(fd, 0, SEEK_SET) != 0) return true;
      FdInputBuffer buffer(fd);
      std::istream stream(&buffer);
      HeaderReader reader(stream);
      uint16_t ignored = 0;
      if (reader.readVersionField(ignored, field) || buffer.failed()) return true;
    }
    return false;
  }

  const std::string path_;
  const std::string target_;
  std::istream& in_;
  std::ostream& out_;
  VersionNumber version_;
  // Held open until the new header is in place, so that the old one's
  // blocks are freed only when this is closed.
  FileDescriptor oldHeader_{-1};
  bool oldHeaderIsLarge_ = false;
};

}  // namespace

void printUsage(std::ostream& out, const std::string& programName) {
  const char* placeholder = std::strstr(kUsageText, "$0");
  out.write(kUsageText, placeholder - kUsageText);
  out << programName << (placeholder + 2) << std::flush;
}

int runNumra(int argc, const char* const* argv, std::istream& in, std::ostream& out,
             std::ostream& err) {
  const std::string programName = argc > 0 && argv[0] != nullptr ? argv[0] : "numra";
  if (argc == 2) {
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
      printUsage(out, programName);
      return kExitSuccess;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
      out << "numra " NUMRA_VERSION "\n" << std::flush;
      return kExitSuccess;
    }
  }

  out << kBanner;
  if (argc <= 1) {
    out << std::flush;
    printUsage(err, programName);
    return kExitUsage;
  }
  if (argc > 3) {
    out << "To many arguments.\n" << std::flush;
    return kExitUsage;
  }
  const std::string path = argv[1];
  struct stat status;
  // "numra -incbuild", or the path and the option swapped.
  if (!path.empty() && path[0] == '-' && lstat(path.c_str(), &status) != 0) {
    out << std::flush;
    printUsage(err, programName);
    return kExitUsage;
  }
  return HeaderRun(path, in, out).run(argc == 3 ? argv[2] : nullptr);
}

int numraMain(int argc, char** argv) {
  installSignalCleanup();
  return runNumra(argc, argv, std::cin, std::cout, std::cerr);
}

}  // namespace numra
