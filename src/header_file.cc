#include "header_file.h"

#include "header_steps.h"

namespace numra {

OpenedHeader HeaderFile::open(const std::string& path, Access access,
                              std::chrono::milliseconds timeout) {
  std::unique_ptr<HeaderSteps> header = makeHeaderSteps(path);
  OpenedHeader opened;
  const LockMode mode = access == Access::Write ? LockMode::Exclusive : LockMode::Shared;
  opened.locked = header->lock(mode, timeout);
  opened.lockFile = header->lockFilePath();
  // No directory: nothing is locked, and opening says why.
  if (opened.locked.result == StepResult::Missing) opened.locked = {StepResult::Done};
  if (opened.locked.result == StepResult::InTheWay) opened.inTheWay = header->inTheWayPath();
  if (opened.locked.result != StepResult::Done) return opened;
  opened.read = header->openForReading();
  // Before anything is asked or computed, so that a run that cannot write
  // ends before it has made the user answer.
  if (access != Access::Read) opened.writable = header->prepare(access == Access::Check);
  if (opened.writable.result == StepResult::InTheWay) opened.inTheWay = header->inTheWayPath();
  opened.header = std::move(header);
  return opened;
}

CopyOutcome HeaderSteps::prepareCopy(const std::string& path, const std::string& text, bool) {
  return checkCopyAt(path, text);
}

CopyOutcome HeaderSteps::writeCopy(const std::string& path, const std::string& text) {
  return writeCopyAt(path, text);
}

}  // namespace numra
