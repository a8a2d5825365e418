// The program's files in hostile places: settings files that are not files,
// links planted by other users, a second instance in the same directory.
#include "platform/safe_files.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/instance_lock.h"
#include "platform/profile_file.h"
#include "tests/platform/platform_test_files.h"

namespace pingard {
namespace {

constexpr uid_t kOtherUser = 65534;  // nobody

using platformtest::ReadFile;
using platformtest::TempDir;
using platformtest::WriteFile;

// Takes the effective user, whose rights decide whether lchown may give a link away.
bool IsRoot() {
  return ::geteuid() == 0;
}

// A link at path to target that belongs to another user (root only).
void PlantForeignLink(const std::string& target, const std::string& path) {
  // A failed ASSERT leaves just this helper; the calling test is marked as failed but runs on.
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  // lchown changes the owner of the link itself. chown would follow the link, and would fail on
  // one whose target does not exist.
  ASSERT_EQ(::lchown(path.c_str(), kOtherUser, kOtherUser), 0);
}

struct SettingsFileCase {
  const char* Name;
  // Puts the object under test at path; the directory is there for helper files such as a link's
  // target.
  std::function<void(const TempDir&, const std::string& path)> Make;
  const char* Problem;  // part of the message; "" when the file is fine
  // Set for the row that gives a link to another user; without root that row is skipped.
  bool NeedsRoot = false;
};

class SettingsFile : public ::testing::TestWithParam<SettingsFileCase> {};

TEST_P(SettingsFile, RefusedAtOnceWithAClearMessageAndNeverHangs) {
  const SettingsFileCase& c = GetParam();
  if (c.NeedsRoot && !IsRoot()) GTEST_SKIP() << "needs root to give a link to another user";
  TempDir dir;
  const std::string path = dir.File("watchdog.ini");
  c.Make(dir, path);
  const std::string problem = SettingsFileProblem(path);
  // An accepted row ends here, because the checks below expect the read and the write to be
  // refused.
  if (std::string(c.Problem).empty()) {
    EXPECT_EQ(problem, "");
    return;
  }
  EXPECT_NE(problem.find(c.Problem), std::string::npos) << problem;
  EXPECT_NE(problem.find(path), std::string::npos) << "the message names the file: " << problem;
  // Reading such a file never blocks (a FIFO without a writer) or fills the
  // memory (a device): it reads as unreadable, and a write through it fails.
  TIniFile ini(path);
  // The default comes back in place of an error, so a caller that wants the reason has to ask
  // SettingsFileProblem.
  EXPECT_EQ(ini.ReadString("Constants", "PingInterval", "default"), "default");
  EXPECT_THROW(ini.WriteString("Constants", "PingInterval", "100"), EProfileWriteError);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsFile,
    ::testing::Values(
        SettingsFileCase{"Missing", [](const TempDir&, const std::string&) {}, ""},
        SettingsFileCase{"Regular",
                         [](const TempDir&, const std::string& p) { WriteFile(p, "[A]\r\n"); }, ""},
        SettingsFileCase{"OwnLinkToRegular",
                         [](const TempDir& d, const std::string& p) {
                           WriteFile(d.File("real.ini"), "[A]\r\n");
                           ASSERT_EQ(::symlink(d.File("real.ini").c_str(), p.c_str()), 0);
                         },
                         ""},
        SettingsFileCase{
            "Fifo",
            [](const TempDir&, const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
            "is not a regular file"},
        SettingsFileCase{"OwnLinkToDevZero",
                         [](const TempDir&, const std::string& p) {
                           // The user's own link is allowed, so the refusal must come from the
                           // target: a device that delivers bytes without end.
                           ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0);
                         },
                         "is not a regular file"},
        SettingsFileCase{
            "Directory",
            [](const TempDir&, const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); },
            "is not a regular file"},
        SettingsFileCase{"LargerThanTheCap",
                         [](const TempDir&, const std::string& p) {
                           WriteFile(p, "[A]\r\n");
                           // Extends the file to one byte over the cap without writing 4 MiB of
                           // data; the added part reads as zeros.
                           ASSERT_EQ(::truncate(p.c_str(), kMaxSettingsBytes + 1), 0);
                         },
                         "is larger than 4 MiB"},
        SettingsFileCase{"LinkOfAnotherUser",
                         [](const TempDir& d, const std::string& p) {
                           WriteFile(d.File("victim"), "[A]\r\n");
                           PlantForeignLink(d.File("victim"), p);
                         },
                         "belongs to another user", true}),
    [](const auto& param) { return std::string(param.param.Name); });

TEST(SettingsFile, AtTheCapIsStillRead) {
  TempDir dir;
  const std::string path = dir.File("watchdog.ini");
  std::string text = "[A]\r\nK=v\r\n";
  // Fills up to exactly the cap. The settings take 10 bytes, so with 4 MiB = 4194304 there are
  // 4194294 semicolons, which form one comment line without a line end.
  text += std::string(static_cast<size_t>(kMaxSettingsBytes) - text.size(), ';');
  WriteFile(path, text);
  EXPECT_EQ(SettingsFileProblem(path), "");
  EXPECT_EQ(TIniFile(path).ReadString("A", "K", "d"), "v");
}

// ---- logs ---------------------------------------------------------------------------

TEST(LogLinks, ForeignLinkIsNeverWrittenThroughOwnLinkIs) {
  TempDir dir;
  const std::string target = dir.File("target");
  WriteFile(target, "before\n");
  const std::string log = dir.File("watchdog.log");

  ASSERT_EQ(::symlink(target.c_str(), log.c_str()), 0);
  // This part needs no special rights and comes before the skip, so it is checked for an ordinary
  // user as well.
  EXPECT_TRUE(AppendWholeRecord(log, "mine\n", 0644, LogCreation::OpenOrCreate));
  EXPECT_EQ(ReadFile(target), "before\nmine\n") << "the user's own link is followed";

  if (!IsRoot()) GTEST_SKIP() << "needs root to give a link to another user";
  // The same link now has another owner while its target is unchanged, so ownership of the link
  // alone must turn the append away.
  ASSERT_EQ(::lchown(log.c_str(), kOtherUser, kOtherUser), 0);
  for (const LogCreation creation : {LogCreation::OpenOrCreate, LogCreation::CreateExclusive}) {
    EXPECT_FALSE(AppendWholeRecord(log, "planted\n", 0644, creation));
  }
  EXPECT_EQ(ReadFile(target), "before\nmine\n");
}

TEST(LogLinks, ExclusiveCreationNeverFollowsALinkPlantedAfterTheDelete) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to give a link to another user";
  TempDir dir;
  const std::string victim = dir.File("victim");
  WriteFile(victim, "secret\n");
  const std::string log = dir.File("comm.log");
  // Even a dangling link: O_EXCL must not create its target.
  PlantForeignLink(dir.File("created-through-the-link"), log);
  EXPECT_FALSE(AppendWholeRecord(log, "record\n", 0600, LogCreation::CreateExclusive));
  // Asks for the target by its own name: access on the link would fail for a missing target
  // without telling who would have created it.
  EXPECT_NE(::access(dir.File("created-through-the-link").c_str(), F_OK), 0);
  ::unlink(log.c_str());
  // The second round points at a file that exists. The old link had to be unlinked first, since
  // symlink does not replace an entry.
  PlantForeignLink(victim, log);
  EXPECT_FALSE(AppendWholeRecord(log, "record\n", 0600, LogCreation::CreateExclusive));
  EXPECT_EQ(ReadFile(victim), "secret\n");
}

TEST(LogLinks, NewLogsGetTheirModesAndFifosAreNotWritten) {
  TempDir dir;
  // Fixes the mask so that the modes below do not depend on the user's settings: 022 leaves 0644
  // and 0600 as they are, while 077 would turn 0644 into 0600.
  const mode_t old = ::umask(022);
  EXPECT_TRUE(
      AppendWholeRecord(dir.File("watchdog.log"), "a\r\n", 0644, LogCreation::OpenOrCreate));
  EXPECT_TRUE(AppendWholeRecord(dir.File("comm.log"), "b\r\n", 0600, LogCreation::CreateExclusive));
  // CreateExclusive is no demand that the file be new: on an existing regular file the record is
  // added at the end.
  EXPECT_TRUE(AppendWholeRecord(dir.File("comm.log"), "c\r\n", 0600, LogCreation::CreateExclusive))
      << "an existing transcript is appended to";
  ::umask(old);
  struct stat info {};
  ASSERT_EQ(::stat(dir.File("watchdog.log").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  ASSERT_EQ(::stat(dir.File("comm.log").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadFile(dir.File("comm.log")), "b\r\nc\r\n");

  // A FIFO in the log's place would block a writer that opened it for good.
  ASSERT_EQ(::mkfifo(dir.File("fifo.log").c_str(), 0600), 0);
  // Without O_NONBLOCK this open would wait for a writer. With a reader present, even a
  // non-blocking open for writing would succeed, so the refusal has to rest on the file being a
  // FIFO.
  const int reader = ::open(dir.File("fifo.log").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_FALSE(AppendWholeRecord(dir.File("fifo.log"), "x\n", 0644, LogCreation::OpenOrCreate));
  char byte = 0;
  // 0 means that no writer has the FIFO open and -1 that there is nothing to read or an error; a
  // positive count would be a leaked record.
  EXPECT_LE(::read(reader, &byte, 1), 0) << "nothing was written into the FIFO";
  ::close(reader);
}

TEST(WorkingDirectory, WritableByOthersIsTold) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  EXPECT_FALSE(DirectoryWritableByOthers(dir.Path()));
  // The sticky bit keeps others from removing files they do not own, but they can still create new
  // ones, so the directory counts as writable.
  ASSERT_EQ(::chmod(dir.Path().c_str(), 01777), 0);
  EXPECT_TRUE(DirectoryWritableByOthers(dir.Path()));
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0700), 0);
}

// ---- one instance per directory -----------------------------------------------------

TEST(InstanceLock, SecondHolderIsRefusedUntilTheFirstIsGoneEvenByKill9) {
  TempDir dir;
  {
    // Both locks live in one process, so the refusal must work between two objects and not just
    // between processes. The block ends before the fork, so that the child finds the directory
    // free.
    InstanceLock first;
    ASSERT_EQ(first.Acquire(dir.Path()), InstanceLock::Outcome::Acquired);
    InstanceLock second;
    EXPECT_EQ(second.Acquire(dir.Path()), InstanceLock::Outcome::HeldElsewhere);
  }
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    InstanceLock held;
    // The result goes to the parent through the pipe, whose read blocks until the child has tried;
    // no sleep is needed to order the two.
    const char byte = held.Acquire(dir.Path()) == InstanceLock::Outcome::Acquired ? 'y' : 'n';
    [[maybe_unused]] const ssize_t n = ::write(ready[1], &byte, 1);
    // The child stays here with the lock until it is killed, so it does not run the parent's
    // checks or the destructor of its copy of dir.
    for (;;) ::pause();
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_EQ(byte, 'y');
  InstanceLock mine;
  // A refused attempt leaves the object usable: the same one tries again below.
  EXPECT_EQ(mine.Acquire(dir.Path()), InstanceLock::Outcome::HeldElsewhere);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // SIGKILL cannot be caught, so no code of the child released the lock, and waitpid makes sure
  // that the process has ended before this attempt.
  EXPECT_EQ(mine.Acquire(dir.Path()), InstanceLock::Outcome::Acquired)
      << "the lock must vanish with the process that held it";
  EXPECT_TRUE(dir.Path().size() > 0);
}

// Runs what in a child process as another user (root only); its result, or
// -1 when the child could not become that user.
int AsOtherUser(const std::function<int()>& what) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) {
      ::_exit(255);
    }
    ::_exit(what());
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

// The lock is a file of this user's, mode 0600, which no other user can open
// (so none can lock it), and a lock another user holds on the directory
// itself counts for nothing.
TEST(InstanceLock, AnotherUserCanNeitherTakeNorBlockIt) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to act as another user";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  const std::string lockFile = dir.File(kInstanceLockFile);

  // Another user holds a lock on the directory, as a process that can read it may.
  int held[2];
  int release[2];
  ASSERT_EQ(::pipe(held), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    ::close(release[1]);
    char byte = 'n';
    if (::setgroups(0, nullptr) == 0 && ::setgid(kOtherUser) == 0 && ::setuid(kOtherUser) == 0) {
      const int fd = ::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
      if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) byte = 'y';
    }
    [[maybe_unused]] const ssize_t n = ::write(held[1], &byte, 1);
    [[maybe_unused]] const ssize_t m = ::read(release[0], &byte, 1);
    ::_exit(0);
  }
  ::close(held[1]);
  ::close(release[0]);
  char byte = 0;
  ASSERT_EQ(::read(held[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y') << "the other user could not lock the directory";
  {
    InstanceLock mine;
    EXPECT_EQ(mine.Acquire(dir.Path()), InstanceLock::Outcome::Acquired)
        << "a lock on the directory held by another user stops Pingard";
    struct stat info {};
    ASSERT_EQ(::lstat(lockFile.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(ReadFile(lockFile), std::to_string(::getpid()) + " " + ReadFile("/proc/self/comm"));
    // Nor can the other user open the file to lock it, while it is held or after.
    const auto tryToLock = [&] {
      const int fd = ::open(lockFile.c_str(), O_RDONLY);
      if (fd < 0) return errno == EACCES ? 0 : 1;
      return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 2 : 3;
    };
    EXPECT_EQ(AsOtherUser(tryToLock), 0);
  }
  [[maybe_unused]] const ssize_t n = ::write(release[1], "x", 1);
  ::waitpid(holder, nullptr, 0);
  ::close(held[0]);
  ::close(release[1]);

  // A file made readable to others is made this user's alone again when taken.
  ASSERT_EQ(::chmod(lockFile.c_str(), 0644), 0);
  InstanceLock again;
  EXPECT_EQ(again.Acquire(dir.Path()), InstanceLock::Outcome::Acquired);
  struct stat info {};
  ASSERT_EQ(::stat(lockFile.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// A lock file that is not this user's plain file is refused with a reason,
// before anything is written to it.
TEST(InstanceLock, LockFileThatIsNotAPlainFileOfOursIsRefused) {
  struct RefusedCase {
    const char* Name;
    std::function<void(const TempDir&, const std::string& lockFile)> Make;
    const char* Why;
    bool NeedsRoot;
  };
  const std::vector<RefusedCase> cases = {
      {"link",
       [](const TempDir& dir, const std::string& lockFile) {
         WriteFile(dir.File("mine"), "keep\n");
         ASSERT_EQ(::symlink(dir.File("mine").c_str(), lockFile.c_str()), 0);
       },
       " is a symbolic link; it is not followed", false},
      {"hard link",
       [](const TempDir& dir, const std::string& lockFile) {
         WriteFile(dir.File("mine"), "keep\n");
         ASSERT_EQ(::link(dir.File("mine").c_str(), lockFile.c_str()), 0);
       },
       " has more than one name (a hard link)", false},
      {"fifo",
       [](const TempDir&, const std::string& lockFile) {
         ASSERT_EQ(::mkfifo(lockFile.c_str(), 0600), 0);
       },
       " is not a regular file", false},
      {"directory",
       [](const TempDir&, const std::string& lockFile) {
         ASSERT_EQ(::mkdir(lockFile.c_str(), 0700), 0);
       },
       " is not a regular file", false},
      {"another user's, readable",
       [](const TempDir&, const std::string& lockFile) {
         WriteFile(lockFile, "");
         ASSERT_EQ(::chmod(lockFile.c_str(), 0644), 0);
         ASSERT_EQ(::chown(lockFile.c_str(), kOtherUser, kOtherUser), 0);
       },
       " belongs to another user", true},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.NeedsRoot && !IsRoot()) continue;
    TempDir dir;
    const std::string lockFile = dir.File(kInstanceLockFile);
    c.Make(dir, lockFile);
    InstanceLock lock;
    EXPECT_EQ(lock.Acquire(dir.Path()), InstanceLock::Outcome::Refused);
    EXPECT_EQ(lock.Problem(), lockFile + c.Why);
    if (FileExists(dir.File("mine"))) {
      EXPECT_EQ(ReadFile(dir.File("mine")), "keep\n");
    }
  }
}

// A second instance tells a Pingard that holds the lock (the pid and name it
// wrote name a process that runs) from another process that holds it.
TEST(InstanceLock, SaysWhetherTheHolderIsAPingard) {
  TempDir dir;
  const std::string lockFile = dir.File(kInstanceLockFile);
  // A holder that is not a Pingard: what the file says names a process gone
  // long ago, or nothing.
  for (const std::string& content : {std::string("999999999 pingard-headles\n"), std::string()}) {
    SCOPED_TRACE(content);
    WriteFile(lockFile, content);
    ASSERT_EQ(::chmod(lockFile.c_str(), 0600), 0);
    const int fd = ::open(lockFile.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    InstanceLock second;
    EXPECT_EQ(second.Acquire(dir.Path()), InstanceLock::Outcome::HeldElsewhere);
    EXPECT_FALSE(second.HeldByPingard());
    ::close(fd);
  }
  InstanceLock first;
  ASSERT_EQ(first.Acquire(dir.Path()), InstanceLock::Outcome::Acquired);
  InstanceLock second;
  EXPECT_EQ(second.Acquire(dir.Path()), InstanceLock::Outcome::HeldElsewhere);
  EXPECT_TRUE(second.HeldByPingard());
}

}  // namespace
}  // namespace pingard
