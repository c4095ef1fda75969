// The header wherever a plain write of it would work: ACLs and extended
// attributes, bind mounts, FAT, directories the user may not write, and
// file systems without flock.
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "test_process.h"

namespace numra_test {
namespace {

// Also serves as a group id in the chown further down. The setfacl commands write the same number
// as text, so a new value must be put there too.
constexpr uid_t kNobody = 65534;

// The shell's `command -v` exits with 0 only if it finds the name. The name goes into the command
// line unquoted, so pass a plain word.
bool have(const char* command) {
  return std::system((std::string("command -v ") + command + " >/dev/null 2>&1").c_str()) == 0;
}

// Returns standard output alone. The exit status is dropped and a failed popen gives an empty
// string, so callers notice a failure only by comparing the text.
std::string shell(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[512];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  pclose(pipe);
  return output;
}

// googletest builds a fresh fixture for each test, so no test sees the files or mounts in another
// one's scratch directory.
class Filesystems : public testing::Test {
 protected:
  // Relative header names given to a run resolve in the scratch directory.
  Options here() const {
    Options options;
    options.cwd = dir.path();
    return options;
  }
  // Skips unless running as root with a binary that `kNobody` can run.
  bool canRunAsNobody(std::string& why) const {
    // On false, `why` holds the text for the skip message; the root check comes first because only
    // root can switch to another user.
    if (geteuid() != 0) {
      why = "needs root to run as another user";
      return false;
    }
    return !binaryFor(kNobody, why).empty();
  }
  TempDir dir;
};

TEST_F(Filesystems, AclsAndExtendedAttributesAreKept) {
  if (!have("setfacl") || !have("getfacl")) GTEST_SKIP() << "needs setfacl and getfacl (acl)";
  const std::string header = dir.file("version.h");
  writeFile(header, versionHeader(1, 4, 27));
  // The mode is set before the ACL because the two share bits: setfacl recomputes the mask as r--
  // joined with rw-, and the mask shows up as the group bits, so 0640 reads back as 0660. That is
  // why `before` is taken after setfacl.
  ASSERT_EQ(chmod(header.c_str(), 0640), 0);
  if (std::system(("setfacl -m u:65534:rw " + header).c_str()) != 0) {
    GTEST_SKIP() << "the scratch file system takes no ACLs";
  }
  // The length 4 leaves out the terminating zero. The zeroed buffer used for reading it back
  // supplies one for the string comparison.
  if (setxattr(header.c_str(), "user.note", "keep", 4, 0) != 0) {
    GTEST_SKIP() << "the scratch file system takes no user attributes";
  }
  // The option -c drops the heading lines, leaving just the entries to compare as text.
  const std::string acl = shell("getfacl -cp " + header);
  struct stat before;
  ASSERT_EQ(stat(header.c_str(), &before), 0);

  const Outcome r = run({"version.h", "-incbuild"}, here());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(readFile(header), versionHeader(1, 4, 28));
  EXPECT_EQ(shell("getfacl -cp " + header), acl);
  char value[16] = {};
  EXPECT_EQ(getxattr(header.c_str(), "user.note", value, sizeof value), 4);
  EXPECT_STREQ(value, "keep");
  struct stat after;
  ASSERT_EQ(stat(header.c_str(), &after), 0);
  // The mask 07777 keeps the permission, set-id and sticky bits and drops the file type.
  EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);

  // A default ACL on the directory must not widen a header that had none.
  const std::string plain = dir.file("plain.h");
  // Written before the default ACL is set, so it inherits nothing. A file created in the directory
  // afterwards would get the entry for user 65534, which the three-entry listing below would
  // expose.
  writeFile(plain, versionHeader(1, 4, 27));
  ASSERT_EQ(chmod(plain.c_str(), 0600), 0);
  ASSERT_EQ(std::system(("setfacl -d -m u:65534:rwx " + dir.path()).c_str()), 0);
  EXPECT_EQ(run({"plain.h", "-incbuild"}, here()).status, 0);
  EXPECT_EQ(shell("getfacl -cp " + plain), "user::rw-\ngroup::---\nother::---\n\n");
  // The exact list also catches a temporary or lock file left behind.
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"plain.h", "version.h"}));
}

TEST_F(Filesystems, ABindMountedHeaderIsRewrittenInPlace) {
  ASSERT_EQ(mkdir(dir.file("src").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("ctr").c_str(), 0755), 0);
  writeFile(dir.file("src/version.h"), versionHeader(1, 4, 27));
  // A file can only be bind-mounted over an existing file, so an empty one is made as the target.
  writeFile(dir.file("ctr/version.h"), "");
  // Renaming another file over a mount point fails with EBUSY, so the header can only change by
  // being written through the mount.
  if (mount(dir.file("src/version.h").c_str(), dir.file("ctr/version.h").c_str(), nullptr,
            MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "needs root and permission to bind-mount";
  }
  // The second run has to read back what the first one wrote: 27 becomes 28, then 29.
  for (int build = 28; build <= 29; ++build) {
    const Outcome r = run({"ctr/version.h", "-incbuild"}, here());
    EXPECT_EQ(r.out, std::string(kBanner) + "Version: 1.4-" + std::to_string(build) + "\n");
    EXPECT_EQ(r.status, 0) << r.err;
  }
  // Unmounted before the checks, so the build number is read from the source file itself and the
  // scratch directory can be removed.
  umount2(dir.file("ctr/version.h").c_str(), MNT_DETACH);
  EXPECT_EQ(readFile(dir.file("src/version.h")), versionHeader(1, 4, 29));
  EXPECT_EQ(dir.list("ctr"), std::vector<std::string>{"version.h"});
}

TEST_F(Filesystems, FatThroughFuseWorksFromTheSecondRunOn) {
  if (!have("fusefat") || !have("mkfs.fat")) {
    GTEST_SKIP() << "needs fusefat and mkfs.fat (fusefat, dosfstools)";
  }
  const std::string image = dir.file("fat.img");
  const std::string mountPoint = dir.file("fat");
  ASSERT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
  // With -C, mkfs.fat creates the image itself; 1024 blocks of 1 KiB make 1 MiB.
  ASSERT_EQ(std::system(("mkfs.fat -C " + image + " 1024 >/dev/null 2>&1").c_str()), 0);
  if (std::system(("fusefat -o rw+ " + image + " " + mountPoint + " 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "cannot mount with fusefat here (needs /dev/fuse and root)";
  }
  Options options = here();
  options.cwd = mountPoint;
  // There is no header at first, so run one creates it with build 1 and the next two raise it to
  // 3.
  for (int build = 1; build <= 3; ++build) {
    const Outcome r = run({"version.h", "-incbuild"}, options);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
  }
  EXPECT_EQ(readFile(mountPoint + "/version.h"), versionHeader(0, 0, 3));
  EXPECT_EQ(shell("ls -A " + mountPoint), "version.h\n");
  umount2(mountPoint.c_str(), MNT_DETACH);
}

TEST_F(Filesystems, AWritableHeaderInADirectoryTheUserMayNotWrite) {
  std::string why;
  if (!canRunAsNobody(why)) GTEST_SKIP() << why;
  // The header is made by root with mode 0666, so the user may write the file whatever the
  // directory allows. An unchanged owner shows that it was not replaced by a file of the user's
  // own, even where the directory would permit that.
  const struct {
    const char* what;
    mode_t directoryMode;
    uid_t headerOwner;
  } cases[] = {
      {"a read-only directory", 0755, 0},
      {"a directory without write or read", 0555, 0},
      {"a directory that may only be searched", 0711, 0},
      {"another user's header in a sticky directory", 01777, 0},
      {"another user's header in a writable directory", 0777, 0},
  };
  for (const auto& c : cases) {
    // The mode is printed in decimal, so 0755 gives "d493". Two cases with the same mode would
    // collide in mkdir.
    const std::string sub = dir.file("d" + std::to_string(c.directoryMode));
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    writeFile(sub + "/version.h", versionHeader(1, 4, 27));
    ASSERT_EQ(chmod((sub + "/version.h").c_str(), 0666), 0);
    // chmod sets the exact mode, whereas the mode given to mkdir is cut down by the umask.
    ASSERT_EQ(chmod(sub.c_str(), c.directoryMode), 0);
    Options options = here();
    options.uid = kNobody;
    for (int build = 28; build <= 29; ++build) {
      const Outcome r = run({sub + "/version.h", "-incbuild"}, options);
      EXPECT_EQ(r.status, 0) << c.what << ": " << r.out << r.err;
    }
    EXPECT_EQ(readFile(sub + "/version.h"), versionHeader(1, 4, 29)) << c.what;
    struct stat status;
    ASSERT_EQ(stat((sub + "/version.h").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, c.headerOwner) << c.what;
    chmod(sub.c_str(), 0755);
    // list() is given a name relative to the scratch directory, so its path and the slash after it
    // are cut off.
    EXPECT_EQ(dir.list(sub.substr(dir.path().size() + 1)), std::vector<std::string>{"version.h"})
        << c.what;
  }
  // A new header in a directory that may be written but not read.
  const std::string dropBox = dir.file("drop");
  ASSERT_EQ(mkdir(dropBox.c_str(), 0700), 0);
  // Others get 3, write and search without read: they can create and open a name but not list the
  // directory.
  ASSERT_EQ(chmod(dropBox.c_str(), 01733), 0);
  Options dropping = here();
  dropping.uid = kNobody;
  for (int build = 1; build <= 2; ++build) {
    const Outcome r = run({dropBox + "/new.h", "-incbuild"}, dropping);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(readFile(dropBox + "/new.h"), versionHeader(0, 0, 2));

  // A header the user may not write is still refused.
  const std::string locked = dir.file("locked");
  ASSERT_EQ(mkdir(locked.c_str(), 0777), 0);
  writeFile(locked + "/version.h", versionHeader(1, 4, 27));
  // Mode 0644 leaves the other user read access only. The run must exit with 1, name the path as
  // it was given, and leave build 27 in place.
  ASSERT_EQ(chmod((locked + "/version.h").c_str(), 0644), 0);
  Options options = here();
  options.uid = kNobody;
  const Outcome r = run({locked + "/version.h", "-incbuild"}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "numra: " + locked + "/version.h: Permission denied\n");
  EXPECT_EQ(readFile(locked + "/version.h"), versionHeader(1, 4, 27));
}

TEST_F(Filesystems, TheUsualPromisesHoldOnTmpfsAndOverlayfs) {
  ASSERT_EQ(mkdir(dir.file("tmp").c_str(), 0755), 0);
  // One tmpfs holds all four directories, since overlayfs needs its upper and work directories on
  // the same file system.
  if (mount("numra-test", dir.file("tmp").c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "needs root and permission to mount a tmpfs";
  }
  const std::string base = dir.file("tmp");
  for (const char* sub : {"/lower", "/upper", "/work", "/merged"}) {
    ASSERT_EQ(mkdir((base + sub).c_str(), 0755), 0);
  }
  writeFile(base + "/lower/version.h", versionHeader(1, 4, 0));
  ASSERT_EQ(chmod((base + "/lower/version.h").c_str(), 0640), 0);
  const std::string layers =
      "lowerdir=" + base + "/lower,upperdir=" + base + "/upper,workdir=" + base + "/work";
  // A refused overlay mount does not end the test: the tmpfs half still runs, and the skip is
  // reported at the end.
  const bool overlay =
      mount("numra-test", (base + "/merged").c_str(), "overlay", 0, layers.c_str()) == 0;
  // The order matters for the expected numbers: the lower directory is counted up to 16 first, and
  // the merged one carries on from there to 32.
  std::vector<std::string> places = {base + "/lower"};
  if (overlay) places.push_back(base + "/merged");
  for (const std::string& place : places) {
    // The lower layer is tmpfs itself; the merged one starts from a copy-up.
    std::vector<std::unique_ptr<Process>> runs;
    Options options = here();
    options.cwd = place;
    // All 16 are started before any is waited for, so they overlap. A lost update would leave the
    // build number short.
    for (int i = 0; i < 16; ++i) {
      runs.push_back(std::make_unique<Process>(std::vector<std::string>{"version.h", "-incbuild"},
                                               options));
    }
    for (auto& process : runs) EXPECT_EQ(process->wait().status, 0) << place;
    const int expected = place == base + "/lower" ? 16 : 32;
    EXPECT_EQ(readFile(place + "/version.h"), versionHeader(1, 4, expected)) << place;
    struct stat status;
    ASSERT_EQ(stat((place + "/version.h").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u) << place;
    EXPECT_EQ(shell("ls -A " + place), "version.h\n") << place;
  }
  // The overlay is mounted inside the tmpfs, so it is detached first.
  if (overlay) umount2((base + "/merged").c_str(), MNT_DETACH);
  umount2(base.c_str(), MNT_DETACH);
  // Failures recorded above still fail the test; the skip only marks an otherwise good run as
  // incomplete.
  if (!overlay) GTEST_SKIP() << "tmpfs tried; overlayfs cannot be mounted here";
}

TEST_F(Filesystems, RunsThatCanAndCannotLockTheDirectoryExcludeEachOther) {
  std::string why;
  if (!canRunAsNobody(why)) GTEST_SKIP() << why;
  // Root reads the directory and flocks it; the other user may only search
  // and write it, so it locks the header alone.
  const std::string shared = dir.file("shared");
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  writeFile(shared + "/version.h", versionHeader(1, 4, 0));
  ASSERT_EQ(chmod((shared + "/version.h").c_str(), 0666), 0);
  ASSERT_EQ(chown(shared.c_str(), kNobody, kNobody), 0);
  // The other user owns the directory, so the owner digit 3 applies: write and search, no read.
  // Root is not held back by these bits.
  ASSERT_EQ(chmod(shared.c_str(), 0311), 0);
  constexpr int kEach = 24;
  // In waves, so that the last run of a wave waits for the lock well
  // within its timeout on a loaded machine too.
  constexpr int kWave = 6;
  std::vector<std::unique_ptr<Process>> runs;
  Options asRoot = here(), asNobody = here();
  asNobody.uid = kNobody;
  for (int started = 0; started < kEach; started += kWave) {
    for (int i = 0; i < kWave; ++i) {
      // Alternates the users so that both kinds of locking compete within a wave.
      for (const Options* options : {&asRoot, &asNobody}) {
        runs.push_back(std::make_unique<Process>(
            std::vector<std::string>{shared + "/version.h", "-incbuild"}, *options));
      }
    }
    for (auto& process : runs) {
      const Outcome r = process->wait();
      EXPECT_EQ(r.status, 0) << r.out << r.err;
    }
    // Finished processes are dropped so that the next wave waits only for its own.
    runs.clear();
  }
  chmod(shared.c_str(), 0755);
  EXPECT_EQ(readFile(shared + "/version.h"), versionHeader(1, 4, 2 * kEach));
  EXPECT_EQ(dir.list("shared"), std::vector<std::string>{"version.h"});

  // The same from the very first run, in a directory the user may write
  // but not read: the header is made, and locked, before anyone reads it.
  const std::string dropBox = dir.file("drop");
  ASSERT_EQ(mkdir(dropBox.c_str(), 0700), 0);
  ASSERT_EQ(chmod(dropBox.c_str(), 01733), 0);
  runs.clear();
  for (int i = 0; i < kEach; ++i) {
    runs.push_back(std::make_unique<Process>(
        std::vector<std::string>{dropBox + "/version.h", "-incbuild"}, asNobody));
  }
  // Exactly one run may report creating the header. A second creator would have started the count
  // afresh over the first one's work.
  int created = 0;
  for (auto& process : runs) {
    const Outcome r = process->wait();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    if (r.out.find("Create file...\n") != std::string::npos) ++created;
  }
  EXPECT_EQ(created, 1);
  // The creator writes build 1 and the other 23 runs add one each, giving 24.
  EXPECT_EQ(readFile(dropBox + "/version.h"), versionHeader(0, 0, kEach));
  chmod(dropBox.c_str(), 0755);
  EXPECT_EQ(dir.list("drop"), std::vector<std::string>{"version.h"});
}

TEST_F(Filesystems, ParallelRunsStaySerialisedWithoutFlock) {
  if (!have("strace")) GTEST_SKIP() << "needs strace";
  // As on NFS: flock on a directory fails; then, without a lock manager,
  // record locks fail too.
  const struct {
    const char* what;
    const char* inject;
    bool mixed;    // every other run without the injection
    bool missing;  // no header before the first run
  } cases[] = {
      {"flock refused", "-e inject=flock:error=EBADF", false, false},
      {"no lock manager", "-e inject=flock:error=ENOLCK -e inject=fcntl:error=ENOLCK", false,
       false},
      {"flock refused to half the runs, from the first run on", "-e inject=flock:error=EBADF",
       true, true},
  };
  constexpr int kRuns = 16;
  for (const auto& c : cases) {
    const std::string header = dir.file("version.h");
    // Clears the header of the previous case; in the first case there is none, so the result is
    // not checked.
    unlink(header.c_str());
    // Both starts end at 16: an existing build 0 is raised 16 times, while a missing header is
    // created as 1 and raised 15 times.
    if (!c.missing) writeFile(header, versionHeader(0, 0, 0));
    std::string command;
    for (int i = 0; i < kRuns; ++i) {
      // (LeakSanitizer cannot work under ptrace.)
      const std::string tracer = c.mixed && i % 2 == 1
                                     ? std::string()
                                     : "ASAN_OPTIONS=detect_leaks=0 strace -f -o /dev/null " +
                                           std::string(c.inject) + " ";
      // Standard error is appended, as the parallel runs share one file. The trace itself goes to
      // /dev/null and stays out of it.
      command += tracer + numraBinary() + " " + header + " -incbuild >/dev/null 2>>" +
                 dir.file("err") + " & ";
    }
    command += "wait";
    // A bare `wait` returns 0 whatever the background jobs did, so a failed run shows only in the
    // build number or the error file. The single quotes mean that no path may contain one.
    ASSERT_EQ(std::system(("sh -c '" + command + "'").c_str()), 0) << c.what;
    EXPECT_EQ(readFile(header), versionHeader(0, 0, kRuns)) << c.what;
    EXPECT_EQ(readFile(dir.file("err")), "") << c.what;
    // Removed before the listing, which must show the header alone.
    unlink(dir.file("err").c_str());
    EXPECT_EQ(dir.list(), std::vector<std::string>{"version.h"}) << c.what;
  }
}

// The text numra writes to a copy of `header`.
std::string copyOf(const std::string& header) {
  return "/* Written by numra --copy-to; edit the header it copies, not this file. */\n" + header;
}

// The exit status of a shell command, or -1.
int statusOf(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits, for at most 20 s, until `path` exists.
bool appears(const std::string& path) {
  for (int i = 0; i < 2000; ++i) {
    if (access(path.c_str(), F_OK) == 0) return true;
    usleep(10000);
  }
  return false;
}

// Waits, for at most 20 s, until a copy's temporary file is in `directory`.
bool copyFileAppears(const std::string& directory) {
  for (int i = 0; i < 2000; ++i) {
    if (shell("ls -A " + directory).find(".numra-copy-") != std::string::npos) return true;
    usleep(10000);
  }
  return false;
}

// A header in X copied into Y, and one in Y copied into X: neither run
// waits for the other's directory, so all succeed.
TEST_F(Filesystems, CopiesThatCrossDirectoriesNeverWaitOnEachOther) {
  if (!have("strace")) GTEST_SKIP() << "needs strace";
  const std::string x = dir.file("x"), y = dir.file("y");
  ASSERT_EQ(mkdir(x.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(y.c_str(), 0755), 0);
  writeFile(x + "/a.h", versionHeader(1, 0, 0));
  writeFile(y + "/b.h", versionHeader(2, 0, 0));
  const std::string a = numraBinary() + " -q --copy-to " + y + "/a.h " + x + "/a.h -incbuild";
  const std::string b = numraBinary() + " -q --copy-to " + x + "/b.h " + y + "/b.h -incbuild";

  // The first run is held up with its header's lock taken and its copy
  // made, while the second raises its own header and copies into the
  // first's directory.
  const std::string probe = "strace -f -o /dev/null -e inject=fsync:delay_enter=2000000:when=1 ";
  if (statusOf(probe + "true") != 0) GTEST_SKIP() << "strace cannot trace here (ptrace refused?)";
  const std::string held = "ASAN_OPTIONS=detect_leaks=0 " + probe + a + " >" + dir.file("a.out") +
                           " 2>&1; echo $? >" + dir.file("a.status.part") + " && mv " + dir.file("a.status.part") + " " +
                           dir.file("a.status");
  ASSERT_EQ(std::system(("sh -c '" + held + "' &").c_str()), 0);
  // Its copy's temporary file, made before the header changes.
  ASSERT_TRUE(copyFileAppears(y));
  EXPECT_EQ(statusOf(b + " 2>" + dir.file("b.err")), 0) << readFile(dir.file("b.err"));
  ASSERT_TRUE(appears(dir.file("a.status")));
  EXPECT_EQ(readFile(dir.file("a.status")), "0\n") << readFile(dir.file("a.out"));
  EXPECT_EQ(readFile(x + "/a.h"), versionHeader(1, 0, 1));
  EXPECT_EQ(readFile(y + "/a.h"), copyOf(versionHeader(1, 0, 1)));
  EXPECT_EQ(readFile(y + "/b.h"), versionHeader(2, 0, 1));
  EXPECT_EQ(readFile(x + "/b.h"), copyOf(versionHeader(2, 0, 1)));

  // Sixteen at once, eight of each.
  constexpr int kEach = 8;
  std::string command;
  for (int i = 0; i < kEach; ++i) {
    command += "(" + a + " || echo a failed) & (" + b + " || echo b failed) & ";
  }
  command += "wait";
  EXPECT_EQ(shell("sh -c '" + command + "' 2>&1"), "");
  EXPECT_EQ(readFile(x + "/a.h"), versionHeader(1, 0, 1 + kEach));
  EXPECT_EQ(readFile(y + "/a.h"), copyOf(versionHeader(1, 0, 1 + kEach)));
  EXPECT_EQ(readFile(y + "/b.h"), versionHeader(2, 0, 1 + kEach));
  EXPECT_EQ(readFile(x + "/b.h"), copyOf(versionHeader(2, 0, 1 + kEach)));
  EXPECT_EQ(dir.list("x"), (std::vector<std::string>{"a.h", "b.h"}));
  EXPECT_EQ(dir.list("y"), (std::vector<std::string>{"a.h", "b.h"}));
}

// Two headers copied into one directory that their user may write but not
// read: the second run waits for the first's live temporary file instead
// of removing it as a killed run's, and the copy is never empty.
TEST_F(Filesystems, ALiveCopyFileInADirectoryThatCannotBeReadIsWaitedFor) {
  if (!have("strace")) GTEST_SKIP() << "needs strace";
  std::string why;
  if (!canRunAsNobody(why)) GTEST_SKIP() << why;
  const std::string numra = binaryFor(kNobody, why);
  const std::string probe = "strace -f -o /dev/null -u nobody -e inject=renameat2:delay_enter=1500000 ";
  if (statusOf(probe + "true") != 0) GTEST_SKIP() << "strace cannot trace here (ptrace refused?)";
  const std::string one = dir.file("one"), two = dir.file("two"), drop = dir.file("drop");
  for (const std::string& d : {one, two, drop}) {
    ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    ASSERT_EQ(chown(d.c_str(), kNobody, kNobody), 0);
  }
  ASSERT_EQ(chmod(drop.c_str(), 0300), 0);
  const std::string copy = drop + "/version.h";
  const std::string a = numra + " -q --copy-to " + copy + " --set 1.0.0 " + one + "/v.h";
  const std::string held = "ASAN_OPTIONS=detect_leaks=0 " + probe + a + " >" + dir.file("a.out") +
                           " 2>&1; echo $? >" + dir.file("a.status.part") + " && mv " + dir.file("a.status.part") + " " +
                           dir.file("a.status");
  ASSERT_EQ(std::system(("sh -c '" + held + "' &").c_str()), 0);
  // The first run has made its copy's file: it is held up just before the
  // copy moves into place.
  ASSERT_TRUE(copyFileAppears(drop));
  Options asNobody = here();
  asNobody.uid = kNobody;
  const Outcome second = run({"-q", "--copy-to", copy, "--set", "2.0.0", two + "/v.h"}, asNobody);
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.err, "");
  ASSERT_TRUE(appears(dir.file("a.status")));
  EXPECT_EQ(readFile(dir.file("a.status")), "0\n") << readFile(dir.file("a.out"));
  chmod(drop.c_str(), 0755);
  // The second run waited for the first, and wrote last.
  EXPECT_EQ(readFile(copy), copyOf(versionHeader(2, 0, 0)));
  EXPECT_EQ(dir.list("drop"), std::vector<std::string>{"version.h"});
}

// A copy in a directory that the user may not write is found before the
// header changes, by a dry run too: however often the run is retried, the
// header keeps its number.
TEST_F(Filesystems, ACopyInADirectoryThatMayNotBeWrittenLeavesTheHeaderAlone) {
  std::string why;
  if (!canRunAsNobody(why)) GTEST_SKIP() << why;
  const std::string own = dir.file("own"), closed = dir.file("closed");
  ASSERT_EQ(mkdir(own.c_str(), 0755), 0);
  ASSERT_EQ(chown(own.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(mkdir(closed.c_str(), 0755), 0);
  writeFile(own + "/v.h", versionHeader(1, 0, 7));
  ASSERT_EQ(chown((own + "/v.h").c_str(), kNobody, kNobody), 0);
  Options asNobody = here();
  asNobody.uid = kNobody;
  const std::string refused = "numra: the copy \"" + closed + "/c.h\" cannot be written; \"" + own +
                              "/v.h\" was left unchanged\nnumra: " + closed +
                              "/c.h: Permission denied\n";
  for (int retry = 0; retry < 3; ++retry) {
    for (const bool dryRun : {false, true}) {
      std::vector<std::string> args = {"-q", "--copy-to", closed + "/c.h", own + "/v.h", "-incbuild"};
      if (dryRun) args.insert(args.begin(), "--dry-run");
      const Outcome r = run(args, asNobody);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, (dryRun ? "numra: dry run: nothing is written\n" : "") + refused);
      EXPECT_EQ(readFile(own + "/v.h"), versionHeader(1, 0, 7));
    }
  }
  EXPECT_EQ(dir.list("own"), std::vector<std::string>{"v.h"});
  EXPECT_TRUE(dir.list("closed").empty());
}

// Another user's file under the copy's temporary name in a sticky
// directory cannot be removed: found before the header changes, by a dry
// run too.
TEST_F(Filesystems, AnotherUsersCopyFileInAStickyDirectoryLeavesTheHeaderAlone) {
  std::string why;
  if (!canRunAsNobody(why)) GTEST_SKIP() << why;
  const std::string own = dir.file("own"), shared = dir.file("shared");
  ASSERT_EQ(mkdir(own.c_str(), 0755), 0);
  ASSERT_EQ(chown(own.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  writeFile(own + "/v.h", versionHeader(1, 0, 7));
  ASSERT_EQ(chown((own + "/v.h").c_str(), kNobody, kNobody), 0);
  // Planted by root, whose numra run was killed (this copy's name hashes
  // "c.h").
  const std::string planted = shared + "/.numra-copy-f6db11190db75574.tmp";
  writeFile(planted, "left by a killed run\n");
  Options asNobody = here();
  asNobody.uid = kNobody;
  const std::string refused = "File \"" + planted +
                              "\" is in the way; remove it if no run of numra is active.\n";
  for (const bool dryRun : {false, true}) {
    std::vector<std::string> args = {"--copy-to", shared + "/c.h", own + "/v.h", "-incbuild"};
    if (dryRun) args.insert(args.begin(), "--dry-run");
    const Outcome r = run(args, asNobody);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kBanner + refused);
    EXPECT_EQ(r.err, (dryRun ? "numra: dry run: nothing is written\n" : "") +
                         ("numra: the copy \"" + shared + "/c.h\" cannot be written; \"" + own +
                          "/v.h\" was left unchanged\nnumra: " + planted +
                          ": Operation not permitted\n"));
    EXPECT_EQ(readFile(own + "/v.h"), versionHeader(1, 0, 7));
    EXPECT_EQ(readFile(planted), "left by a killed run\n");
  }
}

// The old copy that an exchange puts under the copy's temporary name is
// the run's own until it is removed: another run that writes the same copy
// meanwhile waits for it instead of removing it as a killed run's.
TEST_F(Filesystems, TheOldCopyThatAnExchangeLeavesIsNoKilledRunsFile) {
  if (!have("strace")) GTEST_SKIP() << "needs strace";
  const std::string probe = "strace -f -o /dev/null -e inject=renameat2:delay_exit=1500000 ";
  if (statusOf(probe + "true") != 0) GTEST_SKIP() << "strace cannot trace here (ptrace refused?)";
  const std::string one = dir.file("one"), two = dir.file("two"), out = dir.file("out");
  for (const std::string& d : {one, two, out}) ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
  const std::string copy = out + "/version.h";
  writeFile(copy, copyOf(versionHeader(0, 0, 1)));
  writeFile(two + "/v.h", versionHeader(2, 0, 0));
  // Held up just after the exchange, with the old copy under the
  // temporary name.
  const std::string held = "ASAN_OPTIONS=detect_leaks=0 " + probe + numraBinary() + " -q --copy-to " +
                           copy + " " + two + "/v.h -incbuild >" + dir.file("two.out") +
                           " 2>&1; echo $? >" + dir.file("two.status.part") + " && mv " + dir.file("two.status.part") + " " +
                           dir.file("two.status");
  ASSERT_EQ(std::system(("sh -c '" + held + "' &").c_str()), 0);
  const std::string temporary = out + "/.numra-copy-707506061532f849.tmp";
  bool exchanged = false;
  for (int i = 0; i < 2000 && !exchanged; ++i) {
    exchanged = readFile(temporary) == copyOf(versionHeader(0, 0, 1));
    if (!exchanged) usleep(10000);
  }
  ASSERT_TRUE(exchanged) << shell("ls -A " + out);
  const Outcome first = run({"-q", "--copy-to", copy, "--set", "1.0.0", one + "/v.h"}, here());
  EXPECT_EQ(first.status, 0) << first.err;
  ASSERT_TRUE(appears(dir.file("two.status")));
  EXPECT_EQ(readFile(dir.file("two.status")), "0\n") << readFile(dir.file("two.out"));
  // The run that waited wrote last.
  EXPECT_EQ(readFile(copy), copyOf(versionHeader(1, 0, 0)));
  EXPECT_EQ(dir.list("out"), std::vector<std::string>{"version.h"});
}

}  // namespace
}  // namespace numra_test
