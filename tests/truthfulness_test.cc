// A run tells the truth about what it did, whatever goes wrong around it:
// closed or unwritable standard streams, signals, resource limits, long
// paths, I/O errors, and other runs changing the header meanwhile.
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "test_process.h"

namespace numra_test {
namespace {

class Truth : public testing::Test {
 protected:
  Options here() const {
    Options options;
    options.cwd = dir.path();
    return options;
  }
  std::string path() const { return dir.file("version.h"); }
  TempDir dir;
};

TEST_F(Truth, TheDialogueAppliesItsAnswersToTheHeaderAsItIsNow) {
  writeFile(path(), versionHeader(1, 4, 27));
  Options typed = here();
  typed.inputPipe = true;
  Process dialogue({"version.h"}, typed);
  ASSERT_TRUE(dialogue.waitForOutput("Major: 1\nnew: "));
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(run({"version.h", "-incbuild"}, here()).status, 0);
  }
  dialogue.send("\n5\n\n");  // keep, replace, keep
  const Outcome answered = dialogue.wait();
  EXPECT_EQ(answered.status, 0);
  EXPECT_EQ(answered.out.substr(answered.out.rfind("Version: ")), "Version: 1.5-47\n");
  EXPECT_EQ(readFile(path()), versionHeader(1, 5, 47));
  EXPECT_EQ(dir.list(), std::vector<std::string>{"version.h"});
}

TEST_F(Truth, ClosedStandardStreamsNeverReachTheHeader) {
  Options closed = here();
  closed.closeInput = true;
  closed.closeOutput = true;
  const Outcome r = run({"n.h"}, closed);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "numra: write error: Bad file descriptor\n");
  EXPECT_TRUE(dir.list().empty());

  // Only standard input closed: the dialogue sees its end, and the header
  // gets the numbers alone.
  writeFile(path(), versionHeader(1, 4, 27));
  Options noInput = here();
  noInput.closeInput = true;
  const Outcome kept = run({"version.h"}, noInput);
  EXPECT_EQ(kept.status, 0);
  EXPECT_EQ(readFile(path()), versionHeader(1, 4, 27));

  // Under --quiet nothing is meant for standard output, so a closed one
  // fails nothing.
  Options noOutput = here();
  noOutput.closeOutput = true;
  const Outcome quiet = run({"-q", "version.h", "-incbuild"}, noOutput);
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(readFile(path()), versionHeader(1, 4, 28));
}

TEST_F(Truth, OutputThatCannotBeWrittenFailsBeforeTheHeaderIsTouched) {
  writeFile(path(), versionHeader(1, 4, 27));
  const struct {
    const char* what;
    std::vector<std::string> args;
    bool full, closed, pipe;
    const char* err;
  } cases[] = {
#ifndef _WIN32
      {"a full device", {"version.h", "-incbuild"}, true, false, false,
       "numra: write error: No space left on device\n"},
      {"--version on a full device", {"--version"}, true, false, false,
       "numra: write error: No space left on device\n"},
      {"a quiet dialogue on a full device", {"-q", "version.h"}, true, false, false,
       "numra: write error: No space left on device\n"},
#endif
      {"a closed stdout", {"version.h", "-incbuild"}, false, true, false,
       "numra: write error: Bad file descriptor\n"},
      {"a pipe nobody reads", {"version.h", "-incbuild"}, false, false, true,
       "numra: write error: Broken pipe\n"},
      {"a dialogue into a pipe nobody reads", {"version.h"}, false, false, true,
       "numra: write error: Broken pipe\n"},
  };
  for (const auto& c : cases) {
    Options options = here();
    options.input = "9\n";  // an answer that would change the header
    if (c.full) options.outputPath = "/dev/full";
    options.closeOutput = c.closed;
    options.brokenPipe = c.pipe;
    const Outcome r = run(c.args, options);
    EXPECT_EQ(r.signal, 0) << c.what;
    EXPECT_EQ(r.status, 1) << c.what;
#ifdef _WIN32
    // Windows words the reason its own way; a reason must be given.
    EXPECT_EQ(r.err.compare(0, 20, "numra: write error: "), 0) << c.what << ": " << r.err;
    EXPECT_GT(r.err.size(), 21u) << c.what;
    EXPECT_EQ(r.err.find("Invalid argument"), std::string::npos) << c.what << ": " << r.err;
#else
    EXPECT_EQ(r.err, c.err) << c.what;
#endif
    EXPECT_EQ(readFile(path()), versionHeader(1, 4, 27)) << c.what;
    EXPECT_EQ(dir.list(), std::vector<std::string>{"version.h"}) << c.what;
  }
}

// File-size and descriptor limits, PATH_MAX and strace are POSIX's; the
// Windows path lengths are tested in windows_test.cc.
#ifndef _WIN32
TEST_F(Truth, AFileSizeLimitFailsTheWriteInsteadOfEndingTheRun) {
  writeFile(path(), versionHeader(1, 4, 27));
  Options limited = here();
  // Room for the message on stderr, and for half the new header.
  limited.fileSizeLimit = 64;
  limited.outputPath = "/dev/null";
  const Outcome r = run({"version.h", "-incbuild"}, limited);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "numra: version.h: File too large\n");
  EXPECT_EQ(readFile(path()), versionHeader(1, 4, 27));
  EXPECT_EQ(dir.list(), std::vector<std::string>{"version.h"});
}

TEST_F(Truth, RunsShortOfDescriptorsFailRatherThanGoUnlocked) {
#ifdef NUMRA_TEST_SANITIZED
  GTEST_SKIP() << "the sanitizer runtimes open files of their own, and fail without them";
#endif
  writeFile(path(), versionHeader(1, 4, 0));
  constexpr int kRuns = 24;
  int succeeded = 0, failed = 0;
  std::vector<long> limits;
  for (long limit = 3; limit <= 8; ++limit) {
    // A dynamically linked or instrumented binary needs a few descriptors
    // just to start; below that, the limit says nothing about numra.
    Options probe = here();
    probe.openFileLimit = limit;
    if (run({"--version"}, probe).status == 0) limits.push_back(limit);
  }
  if (limits.size() < 3) GTEST_SKIP() << "the binary cannot start under small descriptor limits";
  for (const long limit : limits) {
    std::vector<std::unique_ptr<Process>> runs;
    Options options = here();
    options.openFileLimit = limit;
    for (int i = 0; i < kRuns; ++i) {
      runs.push_back(std::make_unique<Process>(std::vector<std::string>{"version.h", "-incbuild"},
                                               options));
    }
    for (auto& process : runs) {
      const Outcome r = process->wait();
      EXPECT_TRUE(r.status == 0 || r.status == 1) << "limit " << limit << ": " << r.status;
      if (r.status == 0) {
        ++succeeded;
      } else {
        ++failed;
        EXPECT_NE(r.err.find("Too many open files"), std::string::npos) << r.out << r.err;
      }
    }
  }
  EXPECT_GT(failed, 0);
  EXPECT_GT(succeeded, 0);
  EXPECT_EQ(readFile(path()), versionHeader(1, 4, succeeded));
  EXPECT_EQ(dir.list(), std::vector<std::string>{"version.h"});
}

TEST_F(Truth, LongPathsAndLongNamesWork) {
  // A header path just short of PATH_MAX, and a name of NAME_MAX bytes.
  std::string deep = dir.path();
  const std::string component(200, 'd');
  while (deep.size() + component.size() + 1 < 4096 - 16) {
    deep += "/" + component;
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0) << deep.size();
  }
  const std::string header = deep + "/version.h";
  const std::string longName(255, 'h');
  for (const std::string& target : {header, dir.file(longName)}) {
    for (int build = 1; build <= 2; ++build) {
      const Outcome r = run({target, "-incbuild"}, here());
      EXPECT_EQ(r.status, 0) << target.size() << ": " << r.out << r.err;
      EXPECT_EQ(readFile(target), versionHeader(0, 0, build)) << target.size();
    }
  }
}

TEST_F(Truth, AnInjectedReadErrorLeavesASourceFileAlone) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs strace";
  const std::string source = "int main(void){return 0;}\n";
  const std::string script = dir.file("inject.sh");
  // LeakSanitizer cannot work under ptrace.
  writeFile(script,
            "cd \"$1\" && ASAN_OPTIONS=detect_leaks=0 strace -f -o /dev/null -P \"$1/s.c\" "
            "-e inject=read:error=EIO \"$2\" s.c -incbuild >out 2>err; echo $? >status\n");
  writeFile(dir.file("s.c"), source);
  const std::string command = "sh " + script + " " + dir.path() + " " + numraBinary();
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(readFile(dir.file("status")), "1\n");
  EXPECT_EQ(readFile(dir.file("out")), std::string(kBanner) + "Read file \"s.c\" failed.\n");
  EXPECT_EQ(readFile(dir.file("err")), "numra: s.c: Input/output error\n");
  EXPECT_EQ(readFile(dir.file("s.c")), source);

  // A failed read of the answers is no end of input: nothing is written.
  writeFile(dir.file("h.h"), versionHeader(1, 4, 27));
  writeFile(dir.file("in.txt"), "5\n6\n7\n");
  writeFile(script,
            "cd \"$1\" && ASAN_OPTIONS=detect_leaks=0 strace -f -o /dev/null -P \"$1/in.txt\" "
            "-e inject=read:error=EIO \"$2\" h.h <in.txt >out 2>err; echo $? >status\n");
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(readFile(dir.file("status")), "1\n");
  EXPECT_EQ(readFile(dir.file("err")), "numra: reading the answers failed: Input/output error\n");
  EXPECT_EQ(readFile(dir.file("h.h")), versionHeader(1, 4, 27));
}

#endif  // _WIN32

}  // namespace
}  // namespace numra_test
