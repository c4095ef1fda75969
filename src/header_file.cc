#include "header_file.h"

namespace numra {

OpenedHeader HeaderFile::open(const std::string& path, Access access,
                              std::chrono::milliseconds timeout) {
  std::unique_ptr<HeaderFile> header = makeHeaderFile(path);
  OpenedHeader opened;
  const LockMode mode = access == Access::Write ? LockMode::Exclusive : LockMode::Shared;
  const StepFound locked = header->lock(mode, timeout);
  opened.locked = locked.outcome;
  opened.lockFile = locked.lockFile;
  opened.inTheWay = locked.inTheWay;
  // A missing directory locks nothing, and opening says why.
  if (opened.locked.result == StepResult::Missing) opened.locked = {StepResult::Done};
  if (opened.locked.result != StepResult::Done) return opened;
  opened.read = header->openForReading();
  // The header is readied for writing before anything is asked or
  // computed, so that a run that cannot write ends before it has made the
  // user answer.
  if (access != Access::Read) {
    const StepFound prepared = header->prepare(access == Access::Check);
    opened.writable = prepared.outcome;
    opened.inTheWay = prepared.inTheWay;
  }
  opened.header = std::move(header);
  return opened;
}

}  // namespace numra
