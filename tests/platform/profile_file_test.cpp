/*
 * Writes through TIniFile and checks the effects on disk that go beyond the text: file modes,
 * symbolic links and writes that fail. Each test works in its own TempDir and writes one value. A
 * failed write must raise EProfileWriteError, keep the old bytes and leave no extra entry in the
 * directory.
 */
#include "platform/profile_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/platform/platform_test_files.h"

namespace pingard {
namespace {

using platformtest::ReadFile;
using platformtest::TempDir;
using platformtest::WriteFile;

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  // Keeps the permission, set-id and sticky bits and drops the file type, so the result compares
  // directly with 0600.
  return info.st_mode & 07777;
}

TEST(ProfileWrite, NewFileIsTheUsersAlone) {
  TempDir dir;
  const std::string path = dir.File("watchdog.ini");
  // With no mask the file shows the mode the writer asked for. A mask of 077 would turn even 0666
  // into 0600 and hide a loose mode.
  const mode_t oldMask = umask(0);
  TIniFile(path).WriteString("A", "K", "v");
  umask(oldMask);
  EXPECT_EQ(ModeOf(path), 0600u);
}

TEST(ProfileWrite, ExistingFileKeepsItsMode) {
  TempDir dir;
  const std::string path = dir.File("watchdog.ini");
  WriteFile(path, "[A]\r\nK=1\r\n");
  chmod(path.c_str(), 0640);
  TIniFile(path).WriteString("A", "K", "2");
  EXPECT_EQ(ModeOf(path), 0640u);
}

TEST(ProfileWrite, SymbolicLinkStaysAndItsTargetIsReplaced) {
  TempDir dir;
  const std::string target = dir.File("real.ini");
  const std::string link = dir.File("watchdog.ini");
  WriteFile(target, "[A]\r\nK=1\r\n");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  TIniFile(link).WriteString("A", "K", "2");
  struct stat info {};
  // lstat looks at the link itself; stat would follow it and report the target as a regular file.
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(ReadFile(target), "[A]\r\nK=2\r\n");
}

struct FailureCase {
  const char* name;
  bool fileExists;
  // Applied when fileExists is true; a row without a file holds 0 here.
  mode_t fileMode;
  mode_t dirMode;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class ProfileWriteFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ProfileWriteFailure, FailsWithTheTextAndLeavesTheFile) {
  const FailureCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("watchdog.ini");
  const std::string before = "[A]\r\nK=1\r\n";
  if (c.fileExists) {
    WriteFile(path, before);
    chmod(path.c_str(), c.fileMode);
  }
  // The directory loses its rights last, because a mode of 0555 would stop WriteFile from creating
  // the file.
  chmod(dir.Path().c_str(), c.dirMode);
  TIniFile ini(path);
  try {
    ini.WriteString("A", "K", "2");
    // FAIL returns from the test at once and skips the chmod below; TempDir's destructor restores
    // the rights itself.
    FAIL() << "the write went through";
  } catch (const EProfileWriteError& error) {
    EXPECT_STREQ(error.what(), ("Unable to write to " + path).c_str());
  }
  chmod(dir.Path().c_str(), 0700);
  if (c.fileExists) {
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"watchdog.ini"});
  } else {
    EXPECT_TRUE(dir.Entries().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ProfileWriteFailure,
                         ::testing::Values(FailureCase{"ReadOnlyFile", true, 0444, 0700},
                                           FailureCase{"ReadOnlyDirectory", true, 0644, 0555},
                                           FailureCase{"NewFileInReadOnlyDirectory", false, 0,
                                                       0555}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(ProfileWrite, FullDiskLeavesTheOldFileWhole) {
  // A file size limit makes the write of the new text fail part way, as a full
  // disk does; the settings file must come out unchanged.
  TempDir dir;
  const std::string path = dir.File("watchdog.ini");
  const std::string before = "[A]\r\nK=1\r\n" + std::string(4000, ';') + "\r\n";
  WriteFile(path, before);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal kills the process at the limit. Ignored, it lets the write return an
    // error that can become an exception.
    signal(SIGXFSZ, SIG_IGN);
    // The old file has 4012 bytes and fits; with a value of 20000 characters the new text does
    // not.
    rlimit limit{8192, 8192};
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      TIniFile(path).WriteString("A", "K", std::string(20000, 'x'));
    } catch (const EProfileWriteError&) {
      // _exit runs no destructors, so the child does not remove the directory that the parent
      // still has to inspect.
      _exit(0);
    }
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail";
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"watchdog.ini"});
}

}  // namespace
}  // namespace pingard
