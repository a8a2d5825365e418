// File faults beyond the profile, status and transcript tests: watchdog.log
// locked by another process, a disk that is really full (a small tmpfs),
// a watchdog.ini of a million lines, and kill -9 at random moments of a loop
// of settings writes.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/status_reporter.h"
#include "history/history_store.h"
#include "history/schema.h"
#include "history/sqlite_db.h"
#include "platform/profile_file.h"
#include "reset/transcript.h"
#include "tests/history/history_test_support.h"
#include "tests/lab/lab.h"
#include "tests/reset/reset_test_support.h"
#include "tests/support/headless_program.h"
#include "tests/support/wait_until.h"

namespace pingard {
namespace {

using resettest::FileExists;
using resettest::ReadFile;
using resettest::ScopedWorkingDir;
using resettest::WriteFile;
using testsupport::MonotonicMs;

const char kDate[] = R"(\d{1,2}\.\d{1,2}\.\d{4} \d{1,2}:\d{2}:\d{2})";

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// ---- watchdog.log locked by another process -------------------------------------

TEST(LockedLog, LineIsLostWhileAnotherProcessHoldsItAndTheNextOneIsWhole) {
  ScopedWorkingDir dir;
  const std::string log = dir.File("watchdog.log");
  WriteFile(log, "before\r\n");
  int locked[2];
  int release[2];
  ASSERT_EQ(::pipe(locked), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    ::close(release[1]);
    const int fd = ::open(log.c_str(), O_RDONLY);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    if (::write(locked[1], "l", 1) != 1) ::_exit(1);
    char byte;
    [[maybe_unused]] const ssize_t n = ::read(release[0], &byte, 1);
    ::_exit(0);
  }
  ::close(locked[1]);
  ::close(release[0]);
  char byte;
  ASSERT_EQ(::read(locked[0], &byte, 1), 1) << "the other process could not lock the log";

  StatusReporter::WriteEventLog("lost while locked");
  EXPECT_EQ(ReadFile(log), "before\r\n");

  ::close(release[1]);  // the other process ends, and its lock with it
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  StatusReporter::WriteEventLog("kept");
  EXPECT_TRUE(
      std::regex_match(ReadFile(log), std::regex(std::string("before\r\n") + kDate + ": kept\r\n")))
      << ReadFile(log);
  ::close(locked[0]);
}

// ---- a full disk --------------------------------------------------------------------

// A 32 kB tmpfs mounted on a fresh directory in a mount namespace of this test
// process alone (it vanishes with the process, whatever happens), made the
// current directory.
class SmallDisk {
 public:
  explicit SmallDisk(const char* size = "32k") {
    if (::unshare(CLONE_NEWNS) != 0) {
      error_ = "unshare(CLONE_NEWNS) failed";
      return;
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", dir_.Path().c_str(), "tmpfs", 0,
                (std::string("size=") + size + ",mode=0755").c_str()) != 0) {
      error_ = "mounting a tmpfs failed";
      return;
    }
    mounted_ = true;
    char cwd[4096];
    previous_ = ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "/";
    if (::chdir(dir_.Path().c_str()) != 0) error_ = "chdir failed";
  }
  ~SmallDisk() {
    if (mounted_) {
      [[maybe_unused]] const int ignored = ::chdir(previous_.c_str());
      ::umount2(dir_.Path().c_str(), MNT_DETACH);
    }
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  const std::string& Error() const { return error_; }
  std::string File(const std::string& name) const { return dir_.File(name); }
  const std::string& Path() const { return dir_.Path(); }

  // Takes every free byte.
  void Fill() {
    const int fd = ::open(File("filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string block(512, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, "f", 1) > 0) {
    }
    ::close(fd);
  }
  void Free() { ::unlink(File("filler").c_str()); }
  // Takes all but about leave bytes.
  void FillUpTo(uint64_t leave) {
    const uint64_t free = FreeBytes();
    if (free <= leave) return;
    const int fd = ::open(File("filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string block(65536, 'f');
    for (uint64_t left = free - leave; left > 0;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
      if (::write(fd, block.data(), n) <= 0) break;
      left -= n;
    }
    ::close(fd);
  }
  uint64_t FreeBytes() const {
    struct statvfs fs {};
    return ::statvfs(Path().c_str(), &fs) == 0 ? uint64_t{fs.f_bavail} * fs.f_frsize : 0;
  }

 private:
  testlab::TempDirectory dir_;
  std::string previous_;
  std::string error_;
  bool mounted_ = false;
};

struct FullDiskCase {
  std::string Name;
  std::string File;
  // Writes once; the text it should add to the file when there is room.
  std::function<void()> Write;
  std::string AddedPattern;  // regular expression
};

void PrintTo(const FullDiskCase& c, std::ostream* out) {
  *out << c.Name;
}

class FullDisk : public ::testing::TestWithParam<FullDiskCase> {};

// The file's last page has a few bytes left and no other page is free: the
// record starts to fit and then does not. It must not be left half written.
TEST_P(FullDisk, RecordIsWrittenWholeOrNotAtAll) {
  if (!testlab::IsRoot()) GTEST_SKIP() << "needs root to mount a small tmpfs";
  const FullDiskCase& c = GetParam();
  SmallDisk disk;
  if (!disk.Error().empty()) GTEST_SKIP() << disk.Error();
  const std::string path = disk.File(c.File);
  const std::string before = "[Constants]\r\n" + std::string(4096 - 13 - 2 - 6, ';') + "\r\n";
  ASSERT_EQ(before.size(), 4096u - 6);
  WriteFile(path, before);
  disk.Fill();

  try {
    c.Write();
  } catch (const EProfileWriteError&) {
    // The settings write says it failed; the other writers lose the record silently.
  }
  EXPECT_EQ(ReadFile(path), before) << "a full disk left a partial record";
  std::vector<std::string> expected = {c.File, "filler"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(disk.Path()), expected) << "a temporary file was left behind";

  disk.Free();
  c.Write();
  const std::string after = ReadFile(path);
  ASSERT_EQ(after.substr(0, before.size()), before);
  EXPECT_TRUE(std::regex_match(after.substr(before.size()), std::regex(c.AddedPattern)))
      << after.substr(before.size());
}

INSTANTIATE_TEST_SUITE_P(
    Table, FullDisk,
    ::testing::Values(
        FullDiskCase{"EventLog", "watchdog.log",
                     [] { StatusReporter::WriteEventLog("Reset OK, connection is now up"); },
                     std::string(kDate) + ": Reset OK, connection is now up\r\n"},
        FullDiskCase{"Transcript", "comm.log",
                     [] { WriteTranscript("===== Step 1 =====\r\n<- Lab AP password:"); },
                     "===== Step 1 =====\r\n<- Lab AP password:\r\n"},
        FullDiskCase{"Settings", "watchdog.ini",
                     [] { TIniFile("watchdog.ini").WriteString("Constants", "MaxTimeouts", "5"); },
                     "MaxTimeouts=5\r\n"}),
    [](const auto& p) { return p.param.Name; });

// ---- the history on a small disk, and behind a writer that hangs -------------------

int CountLines(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Hosts probed without a pause fill a small working directory with history;
// before the last free space goes, the history pauses (said once), and
// watchdog.log and comm.log still get every line. With room again it goes
// on (said once).
TEST(HistoryOnASmallDisk, PausesBeforeTheReserveAndTheLogsKeepTheirRoom) {
  if (!testlab::IsRoot()) GTEST_SKIP() << "needs root to mount a small tmpfs";
  SmallDisk disk("20m");
  if (!disk.Error().empty()) GTEST_SKIP() << disk.Error();
  const uint64_t reserve = history::FreeSpaceReserve(20u << 20);
  ASSERT_EQ(reserve, 2u << 20);
  disk.FillUpTo(reserve + (3u << 20));
  std::mutex mutex;
  std::vector<std::string> said;
  const auto saidNow = [&] {
    std::lock_guard lock(mutex);
    return said;
  };
  history::StoreOptions options;
  options.BatchIntervalMs = 20;
  options.Notice = [&](const std::string& line) {
    std::lock_guard lock(mutex);
    said.push_back(line);
  };
  std::string error;
  auto store = history::HistoryStore::Open(disk.Path(), options, error);
  ASSERT_TRUE(store) << error;
  const std::string path = history::HistoryPath(disk.Path());
  WallMs t = 1'797'391'588'000;
  const auto feed = [&](int results) {
    for (int n = 0; n < results; ++n, ++t) store->ProbeResult(static_cast<int32_t>(t % 4), t, 1);
    store->Flush();
  };
  const auto stored = [&] {
    history::Database db;
    if (!db.Open(path, SQLITE_OPEN_READONLY)) return int64_t{-1};
    return db.QueryInt("SELECT count(*) FROM result").value_or(-1);
  };
  // 3 MiB above the reserve are about 100,000 results with their WAL.
  for (int round = 0; round < 100 && saidNow().empty(); ++round) feed(20'000);
  ASSERT_EQ(saidNow().size(), 1u) << "the history never paused";
  EXPECT_EQ(saidNow()[0].rfind("history " + path + ": only ", 0), 0u) << saidNow()[0];
  // What the history took beyond the reserve is at most a batch.
  EXPECT_GE(disk.FreeBytes(), reserve - (1u << 20));
  feed(20'000);  // paused: nothing more is written
  const uint64_t freeWhilePaused = disk.FreeBytes();
  const int64_t storedWhilePaused = stored();
  feed(20'000);
  EXPECT_EQ(disk.FreeBytes(), freeWhilePaused);

  for (int n = 0; n < 300; ++n) {
    StatusReporter::WriteEventLog("Reset OK, connection is now up " + std::to_string(n));
    WriteTranscript("===== Step 1 =====\r\n<- Lab AP password: " + std::to_string(n));
  }
  EXPECT_EQ(CountLines(ReadFile(disk.File("watchdog.log")), "Reset OK, connection is now up"), 300);
  EXPECT_EQ(CountLines(ReadFile(disk.File("comm.log")), "<- Lab AP password: "), 300);

  disk.Free();
  feed(1000);
  feed(1000);
  EXPECT_GE(stored(), storedWhilePaused + 1000) << "the history did not go on";
  const std::vector<std::string> lines = saidNow();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "history " + path + ": writing again");
  store.reset();
}

// A history.db whose insert trigger runs for minutes stands in for a disk
// that hangs: SIGTERM still ends pingard-headless within its bound (the
// writer is left behind), and the queue in front of it stays bounded (how
// far, HistoryPressure.QueueOfAHungWriterIsBounded shows without a process).
TEST(HistoryBehindAHungWriter, ShutdownStaysWithinItsBound) {
  testlab::TempDirectory dir;
  ASSERT_EQ(history::test::PlantHungInserts(dir.Path()), "");
  testsupport::HeadlessConfig config;
  config.Hosts = {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"};
  dir.WriteFile("watchdog.ini", testsupport::WatchdogIni(config));
  testsupport::HeadlessProcess program(dir.Path());
  // The writer is stuck once it has held the file's write lock for a second:
  // its first batch of results ran into the trigger, and results queue
  // behind it.
  history::Database other;
  ASSERT_TRUE(other.Open(history::HistoryPath(dir.Path()), SQLITE_OPEN_READWRITE));
  std::optional<std::chrono::steady_clock::time_point> heldSince;
  const bool stuck = test::WaitUntil(
      [&] {
        if (other.Exec("BEGIN IMMEDIATE")) {
          other.Exec("ROLLBACK");
          heldSince.reset();
          return false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (!heldSince) heldSince = now;
        return now - *heldSince >= std::chrono::seconds(1);
      },
      test::kPatientWaitMs, {}, 50);
  ASSERT_TRUE(stuck) << "the writer never got stuck in the trigger\n" << program.Output();
  if (!testsupport::kSanitizedBuild) {
    // The queue holds at most 8 MiB of records (it held 115 MB before).
    EXPECT_LE(program.Resources().RssKb, 48 * 1024);
  }
  int64_t bound = 1000;  // the session's part; the history waits within it
  for (const int32_t timeout : config.Timeouts) bound += timeout;
  const int64_t took = program.Terminate(static_cast<int>(bound + 10'000));
  ASSERT_GE(took, 0) << "the program did not end";
  EXPECT_LE(took, bound + test::kLoadSlackMs);
  EXPECT_TRUE(WIFEXITED(program.ExitStatus()) && WEXITSTATUS(program.ExitStatus()) == 0)
      << program.Output();
}

// ---- a watchdog.ini of a million lines ------------------------------------------------

TEST(HugeSettingsFile, MillionLinesStartAndSurviveTheWriteBack) {
  // Start-up reads and rewrites the file once per setting: seconds in the
  // release build, minutes under the sanitizers.
  if (testsupport::kSanitizedBuild) GTEST_SKIP() << "runs in the release build only (minutes here)";
  testlab::TempDirectory dir;
  testsupport::HeadlessConfig config;
  config.Hosts = {"127.0.0.1", "127.0.0.2", "::1", "127.0.0.3"};
  config.PingInterval = 100;
  std::string junk;
  junk.reserve(8u << 20);
  for (int i = 0; i < 1000000; ++i) junk += (i % 2 == 0) ? ";\r\n" : "x=y\r\n";
  // The lines sit in a section of their own, after everything the program reads.
  const std::string text = testsupport::WatchdogIni(config) + "[Junk]\r\n" + junk;
  dir.WriteFile("watchdog.ini", text);

  testsupport::HeadlessProcess program(dir.Path());
  const int64_t started = MonotonicMs();
  const bool answered = test::WaitUntil(
      [&] {
        ::kill(program.Pid(), SIGUSR1);
        program.WaitForLine("row\t4", 500);
        for (const std::string& row : program.Lines("row\t1\t")) {
          if (row.find("ms\t") != std::string::npos) return true;
        }
        return false;
      },
      120000, {}, 200);
  ASSERT_TRUE(answered) << program.Output();
  std::printf("start-up with a million-line watchdog.ini: about %lld ms to the first answer\n",
              static_cast<long long>(MonotonicMs() - started));
  ASSERT_GE(program.Terminate(10000), 0);

  const std::string after = ReadFile(dir.File("watchdog.ini"));
  ASSERT_GE(after.size(), junk.size());
  EXPECT_EQ(after.substr(after.size() - junk.size()), junk) << "the unknown lines did not survive";
  EXPECT_EQ(TIniFile(dir.File("watchdog.ini")).ReadString("Host3", "Hostname", ""), "::1");
}

// ---- kill -9 during settings writes ----------------------------------------------------

// The file as it must be: the template with each of the two written keys
// holding either of its two values.
std::string SettingsText(const std::string& timeout, const std::string& name) {
  return "; written by the loop\r\n[Constants]\r\nMaxTimeouts=5\r\nPingInterval=" + timeout +
         "\r\n[Host1]\r\nDisplayName=" + name + "\r\nHostname=127.0.0.1\r\n";
}

TEST(KilledWriter, SettingsFileHoldsTheOldOrTheNewValuesAfterAThousandKills) {
  testlab::TempDirectory dir;
  const std::string path = dir.File("watchdog.ini");
  const std::vector<std::string> timeouts = {"60000", "1"};
  // Values of different lengths, so that the file changes size with every write.
  const std::vector<std::string> names = {"gateway", std::string(3000, 'g')};
  std::vector<std::string> allowed;
  for (const std::string& t : timeouts) {
    for (const std::string& n : names) allowed.push_back(SettingsText(t, n));
  }
  dir.WriteFile("watchdog.ini", allowed[0], 0600);

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delayUs(0, 4000);
  int leftovers = 0;
  int wholeWritesSeen = 0;  // rounds after which the file differed from the round before
  std::string previous = allowed[0];
  for (int round = 0; round < 1000; ++round) {
    int firstWrite[2];
    ASSERT_EQ(::pipe(firstWrite), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      ::close(firstWrite[0]);
      TIniFile ini(path);
      for (unsigned i = 1;; ++i) {
        ini.WriteString("Constants", "PingInterval", timeouts[i % 2]);
        ini.WriteString("Host1", "DisplayName", names[(i / 2) % 2]);
        if (i == 1) {
          [[maybe_unused]] const ssize_t n = ::write(firstWrite[1], "w", 1);
        }
      }
    }
    // The kill lands at a random moment after the first pair of writes.
    ::close(firstWrite[1]);
    char byte;
    ASSERT_EQ(::read(firstWrite[0], &byte, 1), 1);
    ::close(firstWrite[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
    ::kill(writer, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);

    const std::string now = ReadFile(path);
    ASSERT_NE(std::find(allowed.begin(), allowed.end(), now), allowed.end())
        << "round " << round << ": the file is neither the old nor the new one:\n"
        << now.substr(0, 300);
    TIniFile ini(path);
    const std::string timeout = ini.ReadString("Constants", "PingInterval", "");
    EXPECT_TRUE(timeout == timeouts[0] || timeout == timeouts[1]) << timeout;
    if (now != previous) ++wholeWritesSeen;
    previous = now;
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u) << "round " << round;

    // A write killed before its rename may leave its temporary file behind.
    for (const std::string& name : Entries(dir.Path())) {
      if (name == "watchdog.ini") continue;
      ASSERT_EQ(name.rfind("watchdog.ini.", 0), 0u) << name;
      ++leftovers;
      ::unlink(dir.File(name).c_str());
    }
  }
  std::printf("1000 kills: the file changed between %d of them; %d temporary files left behind\n",
              wholeWritesSeen, leftovers);
  RecordProperty("TemporaryFilesLeft", leftovers);
  // The new text is an unnamed file until the moment before its rename; with
  // a named temporary file from the start about half of the kills left one.
  EXPECT_LE(leftovers, 100);
}

}  // namespace
}  // namespace pingard
