// What each platform's glue gives the header's one object: the steps that
// open a header, which HeaderFile::open takes in the same order on every
// platform, and the build's copy. For the platform layers only.
#ifndef NUMRA_HEADER_STEPS_H_
#define NUMRA_HEADER_STEPS_H_

#include <chrono>
#include <memory>
#include <string>

#include "header_file.h"

namespace numra {

/// One header from its opening to its closing, as a platform holds it.
class HeaderSteps : public HeaderFile {
 public:
  /// Waits at most `timeout` for the lock that serialises runs on this
  /// header. Missing when its directory does not exist: nothing is locked,
  /// and nothing can be written there either.
  virtual Outcome<StepResult> lock(LockMode mode, std::chrono::milliseconds timeout) = 0;

  /// The lock file in use or left behind, when locking fell back to one.
  virtual std::string lockFilePath() const = 0;

  /// The file of numra's that the last step found InTheWay.
  virtual std::string inTheWayPath() const = 0;

  /// Opens the header for reading, from its first byte, under the lock.
  virtual Outcome<StepResult> openForReading() = 0;

  /// Readies the replacement: fails when the header may not be written or
  /// nothing can be written in its place. With `checkOnly`, only checks
  /// and leaves nothing behind.
  virtual Outcome<StepResult> prepare(bool checkOnly) = 0;

  CopyOutcome prepareCopy(const std::string& path, const std::string& text,
                          bool checkOnly) override;
  CopyOutcome writeCopy(const std::string& path, const std::string& text) override;
};

/// The platform's header at `path`; nothing is opened yet.
std::unique_ptr<HeaderSteps> makeHeaderSteps(const std::string& path);

/// The platform's HeaderFile::prepareCopy(), where it readies nothing.
CopyOutcome checkCopyAt(const std::string& path, const std::string& text);

/// The platform's HeaderFile::writeCopy().
CopyOutcome writeCopyAt(const std::string& path, const std::string& text);

}  // namespace numra

#endif  // NUMRA_HEADER_STEPS_H_
