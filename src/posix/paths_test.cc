// The rules by which numra follows the links that name a header, with the
// system's answers made up, so that each rule is pinned whatever system
// the tests run on.
#include "posix/paths.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "posix/system_calls.h"

namespace numra {
namespace {

TEST(LinkLimit, IsTheSystemsOwn) {
  const struct {
    const char* system;
    bool onLinux;
    long symloopMax, maxSymlinks;
    int limit;
  } cases[] = {
      // glibc's MAXSYMLINKS is 20, and says nothing of the kernel's 40.
      {"Linux with glibc", true, -1, 20, 40},
      {"Linux with musl", true, 40, 20, 40},
      {"macOS", false, 32, 32, 32},
      {"FreeBSD, no SYMLOOP_MAX", false, -1, 32, 32},
      {"a system whose SYMLOOP_MAX is its own", false, 8, 32, 8},
      {"a system that says nothing", false, -1, -1, 40},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(linkLimit(c.onLinux, c.symloopMax, c.maxSymlinks), c.limit) << c.system;
  }
#ifdef __linux__
  EXPECT_EQ(systemLinkLimit(), 40);
#endif
}

// A made-up tree: "shared/link.h", a link to "target.h" owned by
// `linkOwner`, in a directory with `directoryMode` owned by
// `directoryOwner`.
uid_t linkOwner, directoryOwner;
mode_t directoryMode;
int fakeFstatat(int, const char* name, struct stat* status, int) {
  std::memset(status, 0, sizeof *status);
  if (std::strcmp(name, "shared") == 0) {
    status->st_mode = S_IFDIR | directoryMode;
    status->st_uid = directoryOwner;
  } else if (std::strcmp(name, "shared/link.h") == 0) {
    status->st_mode = S_IFLNK | 0777;
    status->st_uid = linkOwner;
    status->st_size = 8;
  } else if (std::strcmp(name, "shared/target.h") == 0) {
    status->st_mode = S_IFREG | 0644;
  } else {
    return errno = ENOENT, -1;
  }
  return 0;
}
ssize_t fakeReadlink(const char* path, char* target, size_t size) {
  if (std::strcmp(path, "shared/link.h") != 0 || size < 8) return errno = EINVAL, -1;
  std::memcpy(target, "target.h", 8);
  return 8;
}

// In a sticky directory that anyone may write, a link is followed only if
// it is the caller's or the directory owner's, on every system, whatever
// the kernel's own rules.
TEST(ResolveLinks, FollowsALinkInASharedStickyDirectoryOnlyFromTheCallerOrTheOwner) {
  const uid_t me = geteuid();
  const uid_t other = me + 1000, third = me + 2000;
  const struct {
    const char* what;
    mode_t mode;
    uid_t directoryOwner, linkOwner;
    int error;
  } cases[] = {
      {"another user's link in /tmp", 01777, other, third, EACCES},
      {"another user's link in a shared directory of mine", 01777, me, other, EACCES},
      {"the directory owner's link", 01777, other, other, 0},
      {"my link in another's shared directory", 01777, other, me, 0},
      {"another user's link where only the group may write", 01775, other, third, 0},
      {"another user's link in a directory that is not sticky", 0777, other, third, 0},
  };
  for (const auto& c : cases) {
    directoryMode = c.mode;
    directoryOwner = c.directoryOwner;
    linkOwner = c.linkOwner;
    SystemCalls fake = realSystemCalls();
    fake.fstatat = fakeFstatat;
    fake.readlink = fakeReadlink;
    setSystemCallsForTesting(&fake);
    int error = -1;
    const std::string resolved = resolveLinks("shared/link.h", error);
    setSystemCallsForTesting(nullptr);
    EXPECT_EQ(error, c.error) << c.what;
    if (c.error == 0) {
      EXPECT_EQ(resolved, "shared/target.h") << c.what;
    }
  }
}

}  // namespace
}  // namespace numra
