// The header under parallel runs, kills, signals, faults and bad input.
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#ifdef __linux__
#include <sys/mount.h>
#endif
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include "test_process.h"

namespace numra_test {
namespace {

// The build number of a complete header, or -1 for anything else.
int buildOf(const std::string& text) {
  // The search merely proposes a number. One to five digits must fill the rest of the line, so six
  // digits match nothing and give -1, and std::stoi cannot overflow.
  static const std::regex build("VERSION_BUILD\t([0-9]{1,5})\r?\n");
  std::smatch match;
  if (!std::regex_search(text, match, build)) return -1;
  const int number = std::stoi(match[1]);
  // The whole text has to equal the 1.4 header for that number, so a header cut off after its
  // build line, or one with another major or minor, gives -1. Tests that use buildOf must
  // therefore start from 1.4.
  return text == versionHeader(1, 4, number) ? number : -1;
}

// gtest builds a new fixture, and with it a new TempDir, for each test. Many tests compare the
// exact directory listing at the end, so an extra file that a test makes there has to be listed or
// removed.
class Replacement : public testing::Test {
 protected:
  // An empty cwd stands for the test's own directory. The options come back by value, so a test
  // can set a uid, umask or input pipe for one run without changing the next.
  Options in(const std::string& cwd = "") {
    Options options;
    options.cwd = cwd.empty() ? dir.path() : cwd;
    return options;
  }
  std::string path() const { return dir.file("version.h"); }
  TempDir dir;
};

// One thread reads the header without pause while many processes raise it. A lost increment shows
// in the final number, a half-written header in the reader's count.
TEST_F(Replacement, ParallelRunsLoseNoIncrement) {
#ifdef _WIN32
  constexpr int kRuns = 16;  // each run starts a wine process
#else
  constexpr int kRuns = 120;
#endif
  writeFile(path(), versionHeader(1, 4, 0));
  // Shared between the reader thread and the test's own thread, hence atomic.
  std::atomic<bool> done{false};
  std::atomic<int> torn{0}, reads{0};
  std::thread reader([&] {
    while (!done) {
      // buildOf accepts complete headers alone, so any partial state that a read catches counts as
      // torn.
      if (buildOf(readFile(path())) < 0) ++torn;
      ++reads;
    }
  });
  std::vector<std::unique_ptr<Process>> runs;
  // All runs are started before the first is waited for; waiting inside this loop would run them
  // one after another and test nothing parallel.
  for (int i = 0; i < kRuns; ++i) {
    runs.push_back(std::make_unique<Process>(std::vector<std::string>{"version.h", "-incbuild"},
                                             in()));
  }
  // Each run reports the number it wrote. Two runs that raised the same old number would print the
  // same line, and the set would end up smaller than kRuns.
  std::set<std::string> summaries;
  for (auto& run : runs) {
    const Outcome r = run->wait();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    summaries.insert(r.out.substr(r.out.rfind("Version: ")));
  }
  // The reader stops only after the last run has ended, so its reads span all the writes. It is
  // joined before torn and reads are judged.
  done = true;
  reader.join();
  EXPECT_EQ(buildOf(readFile(path())), kRuns);
  EXPECT_EQ(summaries.size(), static_cast<size_t>(kRuns));
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  EXPECT_EQ(dir.list(), std::vector<std::string>{"version.h"});
}

// There is no header at the start, so the runs also compete to create it. One may report the
// creation, and that run counts as an increment too: 100 runs end at 0.0-100.
TEST_F(Replacement, ParallelFirstRunsCreateOneHeader) {
  constexpr int kRuns = 100;
  std::vector<std::unique_ptr<Process>> runs;
  for (int i = 0; i < kRuns; ++i) {
    runs.push_back(std::make_unique<Process>(std::vector<std::string>{"version.h", "-incbuild"},
                                             in()));
  }
  int created = 0;
  for (auto& run : runs) {
    const Outcome r = run->wait();
    EXPECT_EQ(r.status, 0);
    if (r.out.find("Create file...\n") != std::string::npos) ++created;
  }
  EXPECT_EQ(created, 1);
  EXPECT_EQ(readFile(path()), versionHeader(0, 0, kRuns));
  EXPECT_EQ(dir.list(), std::vector<std::string>{"version.h"});
}

// Each trial kills a run after a random delay and compares the header with the one before. The old
// number means the kill came before the replacement, the next number that it came after; anything
// else is broken.
TEST_F(Replacement, AKilledRunLeavesTheOldOrTheNewHeader) {
  constexpr int kTrials = 300;
#ifdef _WIN32
  constexpr unsigned kKillWithin = 60000;  // microseconds; a process under wine starts slowly
#else
  constexpr unsigned kKillWithin = 3000;  // microseconds
#endif
  writeFile(path(), versionHeader(1, 4, 0));
  // The fixed seed gives the same delays every time, though where in a run each kill lands still
  // depends on the machine.
  std::mt19937 random(7);
  int previous = 0, broken = 0, midWrite = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    Process run({"version.h", "-incbuild"}, in());
    // The remainder keeps the delay below the limit: with 3000 it is 0 to 2999 microseconds.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % kKillWithin));
    run.terminate();
    // The process must be gone before the header is read, or it could still change it between the
    // read and the listing.
    run.wait();
    const int build = buildOf(readFile(path()));
    if (build != previous && build != previous + 1) ++broken;
    // A broken header yields -1, which must not become the base for the next trial's comparison.
    if (build >= 0) previous = build;
    // A kill between creating and renaming the new header leaves it behind.
    for (const std::string& name : dir.list()) {
      // Whatever else is in the directory was left by this kill. It is counted and removed here,
      // so that the next trial does not count it again.
      if (name == "version.h") continue;
      ++midWrite;
      std::remove(dir.file(name).c_str());
    }
  }
  EXPECT_EQ(broken, 0) << "of " << kTrials << " kill -9 trials";
  // The number of kills that hit the write depends on timing, so it is reported and not asserted.
  RecordProperty("kills_during_write", midWrite);
  std::printf("%d kill -9 trials, %d during the write, %d broken headers\n", kTrials, midWrite,
              broken);
  // Nothing that the kills left behind, such as a lock, may stop a later run: it succeeds and goes
  // on from the last complete number.
  const Outcome next = run({"version.h", "-incbuild"}, in());
  EXPECT_EQ(next.status, 0);
  EXPECT_EQ(buildOf(readFile(path())), previous + 1);
}

// Signals, flock, modes, owners, symlinks and mounts are POSIX's.
#ifndef _WIN32
TEST_F(Replacement, ARunWaitsABoundedTimeForTheLock) {
  writeFile(path(), versionHeader(1, 4, 27));
  // The test takes the directory's lock itself and keeps it through both runs below. It is
  // released by the close after the second run has ended.
  const int lock = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  const auto start = std::chrono::steady_clock::now();
  const Outcome r = run({"version.h", "-incbuild"}, in());
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.out, std::string(kBanner) + "Timed out waiting for the lock on \"version.h\".\n");
  EXPECT_EQ(r.err, "numra: version.h: locked by another process (the header or its directory)\n");
  EXPECT_EQ(r.status, 1);
  // The lower bound shows that the run did wait instead of giving up at once, the upper one that
  // the wait has an end.
  EXPECT_GE(waited, std::chrono::seconds(4));
  EXPECT_LT(waited, std::chrono::seconds(30));

  // A signal during the wait ends the run by that signal, with nothing changed.
  Process waiting({"version.h", "-incbuild"}, in());
  // Long enough for the run to reach the lock, and far below the four seconds that the first run
  // waited at least, so the signal comes before the timeout.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(waiting.pid(), SIGTERM);
  EXPECT_EQ(waiting.wait().signal, SIGTERM);
  close(lock);
  EXPECT_EQ(readFile(path()), versionHeader(1, 4, 27));
  EXPECT_EQ(dir.list(), std::vector<std::string>{"version.h"});
}

#endif  // _WIN32

// The second run has to finish while the first sits at its prompt. If the dialogue held the lock,
// the second would time out instead of printing 1.4-28.
TEST_F(Replacement, TheDialogueHoldsNoLockWhileTheUserTypes) {
  writeFile(path(), versionHeader(1, 4, 27));
  Options typed = in();
  typed.inputPipe = true;
  Process dialogue({"version.h"}, typed);
  ASSERT_TRUE(dialogue.waitForOutput("new: "));
  const Outcome bump = run({"version.h", "-incbuild"}, in());
  EXPECT_EQ(bump.out, std::string(kBanner) + "Version: 1.4-28\n");
  // Two empty answers keep major 1 and minor 4, and the typed 9 becomes the build number, although
  // the other run wrote 28 in the meantime.
  dialogue.send("\n\n9\n");
  const Outcome answered = dialogue.wait();
  EXPECT_EQ(answered.status, 0);
  EXPECT_EQ(readFile(path()), versionHeader(1, 4, 9));
  EXPECT_EQ(dir.list(), std::vector<std::string>{"version.h"});
}

#ifndef _WIN32
// The signal comes after one number has been typed and before the others. The header must still be
// 1.4-27, so an answer may not reach the file before the dialogue is complete.
TEST_F(Replacement, ASignalAtAPromptChangesNothing) {
  writeFile(path(), versionHeader(1, 4, 27));
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM}) {
    Options typed = in();
    typed.inputPipe = true;
    Process dialogue({"version.h"}, typed);
    ASSERT_TRUE(dialogue.waitForOutput("new: "));
    dialogue.send("5\n");
    // The prompt for the minor number proves that the 5 was taken in; a signal sent earlier could
    // arrive before the run had anything to lose.
    ASSERT_TRUE(dialogue.waitForOutput("Minor: 4\nnew: "));
    kill(dialogue.pid(), signal);
    // The parent must see a death by this very signal and not an ordinary exit status, so that a
    // calling shell or make can tell that the run was interrupted.
    EXPECT_EQ(dialogue.wait().signal, signal);
    EXPECT_EQ(readFile(path()), versionHeader(1, 4, 27));
    EXPECT_EQ(dir.list(), std::vector<std::string>{"version.h"});
  }
}

// A signal that numra does not handle ends a run at a prompt by its own
// default action, and finds no file of numra's there to leave.
TEST_F(Replacement, AnUnhandledSignalAtAPromptEndsTheRunAsItWould) {
  writeFile(path(), versionHeader(1, 4, 27));
  // The default action of each of these ends the process, so wait() reports the signal itself.
  for (const int signal : {SIGVTALRM, SIGPROF, SIGRTMIN}) {
    Options typed = in();
    typed.inputPipe = true;
    Process dialogue({"version.h"}, typed);
    ASSERT_TRUE(dialogue.waitForOutput("new: "));
    kill(dialogue.pid(), signal);
    EXPECT_EQ(dialogue.wait().signal, signal);
    EXPECT_EQ(readFile(path()), versionHeader(1, 4, 27));
    EXPECT_EQ(dir.list(), std::vector<std::string>{"version.h"});
  }
}

// Signals at random moments of runs that raise the header: every run that
// a signal ended after its header had changed said which numbers it wrote,
// so that a script that sees the signal does not raise them again.
TEST_F(Replacement, ARunEndedByASignalAfterTheChangeSaysSo) {
  constexpr int kTrials = 300;
  // Taken in turn by trial number. Odd trials also write a copy, so SIGHUP and SIGRTMAX meet runs
  // with a copy, SIGTERM and SIGINT runs without one.
  const int signals[] = {SIGTERM, SIGHUP, SIGINT, SIGRTMAX};
  writeFile(path(), versionHeader(1, 4, 0));
  // The signals come within the time a whole run takes here (a sanitizer's
  // build starts slowly), so that some come after the change.
  std::vector<long> took;
  // These five timed runs raise the header from 0 to 5, which is why previous starts at 5 below.
  // Change the count and that number, and the index of the median, must change too.
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(run({"-q", "--copy-to", "c.h", "version.h", "-incbuild"}, in()).status, 0);
    took.push_back(static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count()));
  }
  // Sorted, took[2] is the median of the five, which one slow start cannot distort. Signals come
  // within one and a half times that, held between 1000 and 200000 microseconds: a median of 4000
  // gives 6000, one of 400 gives 1000.
  std::sort(took.begin(), took.end());
  const unsigned signalWithin =
      static_cast<unsigned>(std::min(200000L, std::max(1000L, took[2] + took[2] / 2)));
  std::mt19937 random(23);
  int previous = 5, afterTheChange = 0, silent = 0;
  // On a slow machine the trials stop after a minute, with fewer than kTrials done.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int trial = 0; trial < kTrials && std::chrono::steady_clock::now() < deadline; ++trial) {
    std::vector<std::string> args{"-q", "version.h", "-incbuild"};
    if (trial % 2 == 1) args.insert(args.begin(), {"--copy-to", "c.h"});
    Process run(args, in());
    std::this_thread::sleep_for(std::chrono::microseconds(random() % signalWithin));
    const int signal = signals[trial % 4];
    kill(run.pid(), signal);
    const Outcome outcome = run.wait();
    const int build = buildOf(readFile(path()));
    ASSERT_TRUE(build == previous || build == previous + 1) << "trial " << trial;
    // A run that finished before its signal has signal 0, and one ended before the change has
    // nothing to report. The message is demanded of the rest.
    if (outcome.signal != 0 && build != previous) {
      ++afterTheChange;
      const std::string said =
          "numra: the new numbers were written to \"version.h\": 1.4-" + std::to_string(build) + "\n";
      // The comparison is exact, so a missing message, a wrong number and any extra line on stderr
      // all count as silent. The loop goes on, to show each failing trial.
      if (outcome.err != said) {
        ++silent;
        ADD_FAILURE() << "trial " << trial << ", signal " << signal << ": stderr \"" << outcome.err
                      << "\"";
      }
    }
    previous = build;
    // A signal before the copy is in place leaves none, or an earlier one.
    for (const std::string& name : dir.list()) {
      if (name != "version.h" && name != "c.h") std::remove(dir.file(name).c_str());
    }
  }
  std::printf("%d runs ended by a signal after the change, %d of them silent\n", afterTheChange,
              silent);
  RecordProperty("signals_after_the_change", afterTheChange);
  // Without a single signal after a change, the check on the message would never have run and the
  // test would pass without proving anything.
  EXPECT_GT(afterTheChange, 0) << "no signal came after a change; the delays miss the runs";
}

#if defined(__linux__) && defined(RENAME_EXCHANGE)
// Another process exchanges the copy's path with a source file, over and
// over, while the build raises the header: no run may replace the source.
TEST_F(Replacement, ACopySwappedForASourceIsNeverReplaced) {
  const std::string copy = dir.file("c.h");
  const std::string source = dir.file("main.c");
  const std::string text = "int main(void) { return 0; }\n";
  writeFile(dir.file("version.h"), versionHeader(1, 4, 27));
  // Makes a real copy first, so that there is something of numra's to exchange with the source.
  ASSERT_EQ(run({"-q", "--copy-to", "c.h", "version.h", "-incbuild"}, in()).status, 0);
  writeFile(source, text);
  // This call both tests for support and makes the first exchange: from here the source stands
  // under c.h and the copy under main.c, until the thread swaps them back.
  if (renameat2(AT_FDCWD, copy.c_str(), AT_FDCWD, source.c_str(), RENAME_EXCHANGE) != 0) {
    GTEST_SKIP() << "the file system of " << dir.path() << " cannot exchange two files";
  }
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop) renameat2(AT_FDCWD, copy.c_str(), AT_FDCWD, source.c_str(), RENAME_EXCHANGE);
  });
  int written = 0;
  for (int i = 0; i < 200; ++i) {
    const Outcome r = run({"-q", "--copy-to", "c.h", "version.h", "-incbuild"}, in());
    if (r.status == 0) ++written;
    // A refusal with status 1 is expected whenever the run finds the source under the copy's name.
    EXPECT_TRUE(r.status == 0 || r.status == 1) << r.err;
  }
  stop = true;
  swapper.join();
  // The source is under one of the two names, and the other holds a copy.
  const std::string first = readFile(copy), second = readFile(source);
  // Which name holds the source depends on whether the number of swaps was odd or even, so either
  // is accepted.
  EXPECT_TRUE(first == text || second == text);
  EXPECT_NE(first, second);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"c.h", "main.c", "version.h"}));
  // A run refused before the change leaves the header as it was.
  const int build = buildOf(readFile(dir.file("version.h")));
  // The run before the swapping made it 28 and each success adds one. A failed run may have raised
  // the header before its copy was refused, so there is a range: 120 successes allow 148 to 228.
  EXPECT_GE(build, 28 + written);
  EXPECT_LE(build, 28 + 200);
}
#endif

TEST_F(Replacement, KeepsPermissionsAndGivesNewHeadersTheUmask) {
  writeFile(path(), versionHeader(1, 4, 27));
  // A mode that a new file would not get under the common umask 022, which gives 0644, so a
  // replacement that forgot the old mode would show.
  ASSERT_EQ(chmod(path().c_str(), 0640), 0);
  ASSERT_EQ(run({"version.h", "-incbuild"}, in()).status, 0);
  struct stat status;
  ASSERT_EQ(stat(path().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);

  // 027 gives 0640 and 002 gives 0664. The mask goes into the name in decimal, new23.h and new2.h,
  // so each run creates a file of its own.
  for (const mode_t mask : {mode_t{027}, mode_t{002}}) {
    Options options = in();
    options.umask = mask;
    const std::string name = "new" + std::to_string(mask) + ".h";
    ASSERT_EQ(run({name, "-incbuild"}, options).status, 0);
    ASSERT_EQ(stat(dir.file(name).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0666u & ~mask);
  }
}

TEST_F(Replacement, KeepsOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another owner";
  writeFile(path(), versionHeader(1, 4, 27));
  // Plain numbers, which need no accounts. A new file made by root would belong to root unless the
  // owner and group were carried over.
  ASSERT_EQ(chown(path().c_str(), 1234, 5678), 0);
  ASSERT_EQ(run({"version.h", "-incbuild"}, in()).status, 0);
  struct stat status;
  ASSERT_EQ(stat(path().c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 1234u);
  EXPECT_EQ(status.st_gid, 5678u);
}

TEST_F(Replacement, ASymlinkedHeaderStaysALink) {
  ASSERT_EQ(mkdir(dir.file("include").c_str(), 0777), 0);
  writeFile(dir.file("include/version.h"), versionHeader(1, 4, 27));
  ASSERT_EQ(symlink("include/version.h", path().c_str()), 0);
  const Outcome r = run({"version.h", "-incbuild"}, in());
  EXPECT_EQ(r.out, std::string(kBanner) + "Version: 1.4-28\n");
  struct stat status;
  // lstat looks at the link itself. Renaming a new header onto the link's own path would have put
  // a regular file there.
  ASSERT_EQ(lstat(path().c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  EXPECT_EQ(readFile(dir.file("include/version.h")), versionHeader(1, 4, 28));
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"include", "version.h"}));
  EXPECT_EQ(dir.list("include"), std::vector<std::string>{"version.h"});
}

TEST_F(Replacement, WhatKilledRunsLeftIsRemovedByTheNext) {
  writeFile(path(), versionHeader(1, 4, 27));
  ASSERT_EQ(mkdir(dir.file("out").c_str(), 0777), 0);
  // Found by name: the header's temporary file, a spare still linked to the
  // header, and the copy's temporary file beside the copy.
  const std::vector<std::string> left = {numraFileName(kTemporaryName, "version.h"),
                                         "out/" + numraFileName(kCopyTemporaryName, "version.h")};
  for (const std::string& name : left) writeFile(dir.file(name), "#define VERSION_BUILD 9\n");
  const std::string spare = numraFileName(kSpareName, "version.h");
  // A second hard link to the header's own file: removing the spare must take away the name and
  // leave the header's contents.
  ASSERT_EQ(link(path().c_str(), dir.file(spare).c_str()), 0);
  // Kept: the names of earlier versions, which no run finds any more,
  // others' files, and the files of a live run on another header.
  const std::vector<std::string> kept = {".numra-deadbeef.tmp", ".numra-other.tmp", "notes.tmp",
                                         numraFileName(kTemporaryName, "other.h")};
  for (const std::string& name : kept) writeFile(dir.file(name), "");
  // Opened for writing because a write lock needs that. The zeroed start and length below cover
  // the whole file. Closing any descriptor of this file in the test process would drop the lock,
  // so it stays untouched until the run is over.
  const int busy = open(dir.file(kept[3]).c_str(), O_RDWR);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  ASSERT_EQ(fcntl(busy, F_SETLK, &lock), 0);
  // Only a run that may write removes anything.
  ASSERT_EQ(run({"--show", "version.h"}, in()).status, 0);
  // The header, out, the temporary file, the spare and the four kept names make eight; the copy's
  // leftover is inside out.
  EXPECT_EQ(dir.list().size(), 8u);
  ASSERT_EQ(run({"--copy-to", "out/version.h", "version.h", "-incbuild"}, in()).status, 0);
  close(busy);
  std::vector<std::string> remaining = kept;
  remaining.push_back("out");
  remaining.push_back("version.h");
  std::sort(remaining.begin(), remaining.end());
  EXPECT_EQ(dir.list(), remaining);
  EXPECT_EQ(dir.list("out"), std::vector<std::string>{"version.h"});
  // One more than 27, so the 9 in the leftover files was not taken for the header's number.
  EXPECT_EQ(readFile(path()), versionHeader(1, 4, 28));
}

// Runs on two headers that write one copy take turns beside it: each run
// writes its copy whole and says so.
TEST_F(Replacement, RunsOfTwoHeadersWithOneCopyTakeTurns) {
  ASSERT_EQ(mkdir(dir.file("one").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(dir.file("two").c_str(), 0777), 0);
  writeFile(dir.file("one/version.h"), versionHeader(1, 0, 0));
  writeFile(dir.file("two/version.h"), versionHeader(2, 0, 0));
  for (int round = 0; round < 20; ++round) {
    std::vector<std::unique_ptr<Process>> runs;
    for (const char* header : {"one/version.h", "two/version.h"}) {
      runs.push_back(std::make_unique<Process>(
          std::vector<std::string>{"-q", "--copy-to", "copy.h", header, "-incbuild"}, in()));
    }
    // Both runs end before the next round starts, so exactly two compete at a time.
    for (auto& run : runs) {
      const Outcome r = run->wait();
      EXPECT_EQ(r.status, 0) << r.out << r.err;
    }
  }
  const std::string copy = readFile(dir.file("copy.h"));
  // Each header was raised 20 times, so the copy shows build 20 whichever run wrote last. The
  // major number, 1 or 2, depends on that order and is not checked.
  EXPECT_TRUE(copy.find("VERSION_BUILD\t20\n") != std::string::npos) << copy;
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"copy.h", "one", "two"}));
}

// What stands under one of numra's names is removed, never opened: a link
// there leads nowhere numra writes.
TEST_F(Replacement, AFileFoundUnderNumrasNameIsNeverOpened) {
  writeFile(path(), versionHeader(1, 4, 27));
  writeFile(dir.file("config.h"), "#define SECRET 1\n");
  // Writing through the temporary name would overwrite config.h, whose contents are compared
  // below.
  ASSERT_EQ(symlink("config.h", dir.file(numraFileName(kTemporaryName, "version.h")).c_str()), 0);
  // Opening a FIFO for reading or writing alone blocks until the other end is opened, so a run
  // that opened this name could hang.
  ASSERT_EQ(mkfifo(dir.file(numraFileName(kSpareName, "fresh.h")).c_str(), 0666), 0);
  ASSERT_EQ(run({"version.h", "-incbuild"}, in()).status, 0);
  ASSERT_EQ(run({"fresh.h", "-incbuild"}, in()).status, 0);
  EXPECT_EQ(readFile(dir.file("config.h")), "#define SECRET 1\n");
  EXPECT_EQ(readFile(path()), versionHeader(1, 4, 28));
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"config.h", "fresh.h", "version.h"}));
}

// Links that the kernel itself would not follow are not followed either.
TEST_F(Replacement, LinksThatAnyoneCouldHavePlantedAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant links of another owner";
  ASSERT_EQ(mkdir(dir.file("shared").c_str(), 0777), 0);
  // Set by chmod because the umask would cut the mode given to mkdir. In a sticky directory that
  // anyone may write, a link is followed if it belongs to the user who follows it or to the
  // directory's owner.
  ASSERT_EQ(chmod(dir.file("shared").c_str(), 01777), 0);
  ASSERT_EQ(mkdir(dir.file("private").c_str(), 0700), 0);
  const std::string config = "#define VERSION_MAJOR 9\n";
  writeFile(dir.file("private/config.h"), config);
  const struct {
    const char* link;
    const char* target;
    uid_t owner;
    bool followed;
  } cases[] = {
      {"shared/new.h", "../private/new.h", 65534, false},
      {"shared/config.h", "../private/config.h", 65534, false},
      {"shared/mine.h", "../private/mine.h", 0, true},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(symlink(c.target, dir.file(c.link).c_str()), 0);
    // lchown changes the link and not its target; here the first link's target does not even
    // exist.
    ASSERT_EQ(lchown(dir.file(c.link).c_str(), c.owner, c.owner), 0);
    for (const char* option : {"-incbuild", "--show"}) {
      const Outcome r = run({"-q", c.link, option}, in());
      // The link of root, who runs this, is followed. The proof comes after the loop:
      // private/mine.h exists with build 1, raised by -incbuild and left alone by --show.
      if (c.followed) continue;
      EXPECT_EQ(r.out, "Open file \"" + std::string(c.link) + "\" failed.\n") << c.link;
      EXPECT_EQ(r.err, "numra: " + std::string(c.link) + ": Permission denied\n") << c.link;
      EXPECT_EQ(r.status, 1) << c.link;
    }
  }
  EXPECT_EQ(readFile(dir.file("private/config.h")), config);
  EXPECT_EQ(readFile(dir.file("private/mine.h")), versionHeader(0, 0, 1));
  // No new.h here: the refused run did not create the missing target through the link.
  EXPECT_EQ(dir.list("private"), (std::vector<std::string>{"config.h", "mine.h"}));
  // The directory's owner may link there too.
  ASSERT_EQ(chown(dir.file("shared").c_str(), 65534, 65534), 0);
  // The same link as in the first case, now owned by the directory's owner, is followed and its
  // target created.
  EXPECT_EQ(run({"-q", "shared/new.h", "-incbuild"}, in()).status, 0);
  EXPECT_EQ(readFile(dir.file("private/new.h")), versionHeader(0, 0, 1));
}

TEST_F(Replacement, TooManyLinksFailAtOnce) {
  writeFile(path(), versionHeader(1, 4, 27));
  std::string previous = "version.h";
  // l1 points to version.h and each later link to the one before, so opening l41 follows 41 links,
  // one more than the 40 that Linux allows.
  for (int i = 1; i <= 41; ++i) {
    const std::string link = "l" + std::to_string(i);
    ASSERT_EQ(symlink(previous.c_str(), dir.file(link).c_str()), 0);
    previous = link;
  }
  ASSERT_EQ(symlink("loop", dir.file("loop").c_str()), 0);
  // Links through a directory link count too, as the kernel counts them.
  ASSERT_EQ(symlink(".", dir.file("d").c_str()), 0);
  previous = "version.h";
  // Each step costs two links, the m link and d: m25 makes 50 although the chain has just 25
  // names. Counting only the last component of each path would let it through.
  for (int i = 1; i <= 25; ++i) {
    const std::string link = "m" + std::to_string(i);
    ASSERT_EQ(symlink(("d/" + previous).c_str(), dir.file(link).c_str()), 0);
    previous = link;
  }
  for (const char* link : {"l41", "loop", "m25"}) {
    for (const char* option : {"-incbuild", "--show"}) {
      const Outcome r = run({"-q", link, option}, in());
      EXPECT_EQ(r.out, "Open file \"" + std::string(link) + "\" failed.\n") << link;
      EXPECT_EQ(r.err, "numra: " + std::string(link) + ": Too many levels of symbolic links\n")
          << link;
      EXPECT_EQ(r.status, 1) << link;
    }
  }
  // As many links as the kernel follows are followed.
  EXPECT_EQ(run({"-q", "l40", "-incbuild"}, in()).status, 0);
  EXPECT_EQ(readFile(path()), versionHeader(1, 4, 28));
  // The header, 41 l links, loop, d and 25 m links make 69, so no run left a file or replaced a
  // link.
  EXPECT_EQ(dir.list().size(), 69u);
}

TEST_F(Replacement, AReadOnlyHeaderIsRefused) {
  writeFile(path(), versionHeader(1, 4, 27));
  // Renaming a new file over this one asks for write permission on the directory, not on the
  // header, so the header's own mode has to be respected separately.
  ASSERT_EQ(chmod(path().c_str(), 0444), 0);
  Options options = in();
  options.uid = 65534;  // root may write anything
  std::string why;
  if (geteuid() == 0 && binaryFor(options.uid, why).empty()) GTEST_SKIP() << why;
  const Outcome r = run({"version.h", "-incbuild"}, options);
  EXPECT_EQ(r.out, std::string(kBanner) + "Create file \"version.h\" failed.\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(readFile(path()), versionHeader(1, 4, 27));
  EXPECT_EQ(dir.list(), std::vector<std::string>{"version.h"});
}

#ifdef __linux__
TEST_F(Replacement, AFullFileSystemKeepsTheOldHeader) {
  const std::string mountPoint = dir.file("small");
  ASSERT_EQ(mkdir(mountPoint.c_str(), 0777), 0);
  // A file system of its own, 64 KiB in size, can be filled without touching the real disk.
  if (mount("numra-test", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "needs root and permission to mount a tmpfs";
  }
  const std::string target = mountPoint + "/version.h";
  // Written before the filler, while there is still room. The filler is 128 KiB, twice the size of
  // the file system, so it takes up whatever is left.
  writeFile(target, versionHeader(1, 4, 27));
  // Fill what is left, then run.
  writeFile(mountPoint + "/filler", std::string(128 * 1024, 'x'));
  const Outcome r = run({"version.h", "-incbuild"}, in(mountPoint));
  EXPECT_EQ(r.out, std::string(kBanner) + "Write file \"version.h\" failed.\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(readFile(target), versionHeader(1, 4, 27));
  // The new header that could not be written in full is gone too.
  EXPECT_EQ(dir.list("small"), (std::vector<std::string>{"filler", "version.h"}));
  // MNT_DETACH takes the mount out of the tree at once, even if something still uses it.
  umount2(mountPoint.c_str(), MNT_DETACH);
}
#endif  // __linux__

#endif  // _WIN32

TEST_F(Replacement, BadInputNeitherCrashesNorHangs) {
  std::mt19937 random(42);
  std::string binary(1 << 20, '\0');
  for (char& c : binary) c = static_cast<char>(random());
  // An octal escape takes at most three digits, so \0\0027 is a NUL, the byte 2 and the character
  // 7.
  const char nulText[] =
      "#define VERSION_MAJOR\t\0 3\n#define VERSION_MINOR\t4\n#define VERSION_BUILD\t\0\0027\n";
  // The contents with NULs are built with an explicit length, since a plain conversion from a
  // literal stops at the first NUL. The 25 bytes of the second case end with the 3, without a
  // newline; minor and build are absent and count as 0, hence 3.0-1.
  const struct {
    const char* what;
    std::string contents;
    int status;
    const char* result;
  } cases[] = {
      // A NUL is a blank to the compiler; the byte 2 after it no number.
      {"NUL bytes", std::string(nulText, sizeof nulText - 1), 1,
       "Line 3 of \"version.h\" defines VERSION_BUILD as something other than one number"},
      {"NUL bytes alone", std::string("#define VERSION_MAJOR\t\0 3\n", 25), 0, "Version: 3.0-1\n"},
      {"a long digit run, which no integer type holds",
       "#define VERSION_MAJOR 1\n#define VERSION_MINOR 4\n#define VERSION_BUILD " +
           std::string(4000, '9') + "\n",
       1, "Line 3 of \"version.h\" defines VERSION_BUILD as something other than one number"},
      {"a directive too long to read whole",
       "#define VERSION_MAJOR 1\n#define VERSION_MINOR 4\n#define VERSION_BUILD " +
           std::string(5000, '9') + "\n",
       1, "Line 3 of \"version.h\" is a directive longer than 4096 bytes, which numra does not "
          "read; file left unchanged.\n"},
      {"one 64 MiB line",
       "// " + std::string(64 << 20, 'x') + " VERSION_MAJOR 9\n" + versionHeader(1, 4, 27), 0,
       "Version: 9.4-28\n"},
      {"a binary file with a version", binary + "\n#define VERSION_MAJOR 2\n", 1,
       "file left unchanged.\n"},
      {"a binary file", binary, 1, "file left unchanged.\n"},
  };
  for (const auto& c : cases) {
    writeFile(path(), c.contents);
    const Outcome r = run({"version.h", "-incbuild"}, in());
    EXPECT_EQ(r.status, c.status) << c.what;
    // Just a part of the output is compared, as the banner and other text stand around it.
    EXPECT_NE(r.out.find(c.result), std::string::npos) << c.what << ": " << r.out;
  }
}

}  // namespace
}  // namespace numra_test
