// The Windows side of the platform's files: wide paths (a working directory
// with Czech letters), the settings file rewritten in place with its CR LF
// kept, whole-record appends under LockFileEx, and the instance lock.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/instance_lock.h"
#include "platform/profile_file.h"
#include "platform/safe_files.h"
#include "platform/system.h"
#include "platform/wide_text.h"
#include "tests/platform/platform_test_files.h"

namespace pingard {
namespace {

using platformtest::ReadFile;
using platformtest::TempDir;
using platformtest::WriteFile;

// Makes dir the working directory for as long as it lives.
class InDirectory {
 public:
  // Remembers the current directory before switching, so that the destructor can return to it. A
  // failed switch does not throw: it is kept for Ok(), which a test must check before relying on
  // relative paths.
  explicit InDirectory(const std::string& dir) {
    wchar_t before[MAX_PATH + 1];
    ::GetCurrentDirectoryW(MAX_PATH + 1, before);
    before_ = before;
    ok_ = ::SetCurrentDirectoryW(WideFromUtf8(dir).c_str()) != 0;
  }
  ~InDirectory() { ::SetCurrentDirectoryW(before_.c_str()); }
  bool Ok() const { return ok_; }

 private:
  std::wstring before_;
  bool ok_ = false;
};

TEST(WindowsFiles, SettingsInACzechWorkingDirectoryAreReadAndRewrittenWithTheirLineEnds) {
  TempDir dir;
  // Declared after dir and therefore destroyed first: the process has left the directory by the
  // time dir goes, and Windows does not remove a directory that is some process's current one.
  InDirectory in(dir.Path());
  ASSERT_TRUE(in.Ok());
  EXPECT_EQ(WorkingDirPath(), dir.Path() + "\\");
  const std::string path = WorkingDirPath() + "watchdog.ini";
  // One line ends in a bare LF among CR LF ones, to show that a rewrite keeps each line's own
  // ending instead of unifying them.
  WriteFile(path, "; Příliš žluťoučký kůň\r\n[Host1]\r\nHostName=127.0.0.1\r\nodd line\n[X]\r\n");
  TIniFile ini(path);
  // Section and key are found regardless of case: host1/hostname matches [Host1] HostName.
  EXPECT_EQ(ini.ReadString("host1", "hostname", ""), "127.0.0.1");
  // DisplayName is new, so it goes in at the end of [Host1], after the odd line and before [X].
  // HostName exists, so its value changes where it stands.
  ini.WriteString("Host1", "DisplayName", "Brána");
  ini.WriteString("Host1", "HostName", "127.0.0.2");
  EXPECT_EQ(ReadFile(path),
            "; Příliš žluťoučký kůň\r\n[Host1]\r\nHostName=127.0.0.2\r\nodd line\n"
            "DisplayName=Brána\r\n[X]\r\n");
  // Replaced in one move: no temporary file is left beside it.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"watchdog.ini"});
}

TEST(WindowsFiles, ReadOnlySettingsFileIsRefusedAndKept) {
  TempDir dir;
  const std::string path = dir.File("watchdog.ini");
  WriteFile(path, "[A]\r\nK=1\r\n");
  // Has to be cleared again before the test ends, because Windows does not delete a read-only
  // file.
  ASSERT_TRUE(::SetFileAttributesW(WideFromUtf8(path).c_str(), FILE_ATTRIBUTE_READONLY));
  try {
    TIniFile(path).WriteString("A", "K", "2");
    // Reached only if WriteString did not throw.
    ADD_FAILURE() << "the write went through";
  } catch (const EProfileWriteError& error) {
    EXPECT_EQ(std::string(error.what()), "Unable to write to " + path);
  }
  ::SetFileAttributesW(WideFromUtf8(path).c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(ReadFile(path), "[A]\r\nK=1\r\n");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"watchdog.ini"});
}

TEST(WindowsFiles, RecordsAreAppendedWholeAndNotWhileAnotherHoldsTheLock) {
  TempDir dir;
  const std::string log = dir.File("watchdog.log");
  EXPECT_TRUE(AppendWholeRecord(log, "one\r\n", 0600, LogCreation::OpenOrCreate));
  // The log already exists here, and CreateExclusive still appends to it rather than failing.
  EXPECT_TRUE(AppendWholeRecord(log, "two\r\n", 0600, LogCreation::CreateExclusive));
  EXPECT_EQ(ReadFile(log), "one\r\ntwo\r\n");

  // Shares reading, writing and deleting, so that the append can open the file and only the lock
  // stands in its way.
  const HANDLE holder = ::CreateFileW(WideFromUtf8(log).c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  // The zeroed OVERLAPPED starts the range at offset 0, and the two MAXDWORD halves of the length
  // reach past any end of file. The lock belongs to this handle, so it also holds off other
  // handles of the same process.
  OVERLAPPED whole{};
  ASSERT_TRUE(::LockFileEx(holder, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole));
  // Must give up by itself: the lock is released further down on this same thread, so an endless
  // wait would never return.
  EXPECT_FALSE(AppendWholeRecord(log, "lost\r\n", 0600, LogCreation::OpenOrCreate));
  ::UnlockFileEx(holder, 0, MAXDWORD, MAXDWORD, &whole);
  ::CloseHandle(holder);
  EXPECT_TRUE(AppendWholeRecord(log, "three\r\n", 0600, LogCreation::OpenOrCreate));
  EXPECT_EQ(ReadFile(log), "one\r\ntwo\r\nthree\r\n");

  ASSERT_TRUE(::SetFileAttributesW(WideFromUtf8(log).c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(AppendWholeRecord(log, "lost\r\n", 0600, LogCreation::OpenOrCreate));
  ::SetFileAttributesW(WideFromUtf8(log).c_str(), FILE_ATTRIBUTE_NORMAL);

  EXPECT_TRUE(FileExists(log));
  EXPECT_TRUE(RemoveFile(log));
  EXPECT_FALSE(FileExists(log));
}

TEST(WindowsFiles, SettingsFileThatIsNoFileOrTooLargeIsRefused) {
  TempDir dir;
  const std::string path = dir.File("watchdog.ini");
  // A missing file is no problem; the empty string means the settings may be read.
  EXPECT_EQ(SettingsFileProblem(path), "");
  // The limit is inclusive: exactly kMaxSettingsBytes passes and one byte more is refused.
  WriteFile(path, std::string(kMaxSettingsBytes, ';'));
  EXPECT_EQ(SettingsFileProblem(path), "");
  WriteFile(path, std::string(kMaxSettingsBytes + 1, ';'));
  EXPECT_EQ(SettingsFileProblem(path), path + " is larger than 4 MiB");
  ASSERT_TRUE(RemoveFile(path));
  // A directory takes over the name just freed by RemoveFile.
  ASSERT_TRUE(::CreateDirectoryW(WideFromUtf8(path).c_str(), nullptr));
  EXPECT_EQ(SettingsFileProblem(path), path + " is not a regular file");
  ::RemoveDirectoryW(WideFromUtf8(path).c_str());
}

TEST(WindowsFiles, OneInstanceLockPerDirectoryWhateverItsSpelling) {
  TempDir dir;
  {
    InstanceLock first;
    ASSERT_EQ(first.Acquire(dir.Path()), InstanceLock::Outcome::Acquired);
    // All three spellings lead to one directory, so the lock must go by the directory and not by
    // the text of its path. It also refuses a second holder within the same process.
    for (const std::string& spelling : {dir.Path(), dir.Path() + "\\", dir.Path() + "\\.\\"}) {
      InstanceLock second;
      EXPECT_EQ(second.Acquire(spelling), InstanceLock::Outcome::HeldElsewhere) << spelling;
    }
    TempDir other;
    InstanceLock elsewhere;
    EXPECT_EQ(elsewhere.Acquire(other.Path()), InstanceLock::Outcome::Acquired);
  }
  // The block above has ended and destroyed first, which alone gives the lock back.
  InstanceLock again;
  EXPECT_EQ(again.Acquire(dir.Path()), InstanceLock::Outcome::Acquired);
  InstanceLock missing;
  // A directory that does not exist is reported as Failed, distinct from a lock that someone else
  // holds.
  EXPECT_EQ(missing.Acquire(dir.File("nowhere")), InstanceLock::Outcome::Failed);
}

TEST(WindowsFiles, ExecutablePathNamesThisProgram) {
  const std::string path = ExecutablePath();
  const std::string name = "pingard_platform_tests.exe";
  // Without this check a shorter path would make the unsigned subtraction below wrap around, and
  // substr would throw.
  ASSERT_GE(path.size(), name.size());
  EXPECT_EQ(path.substr(path.size() - name.size()), name);
}

}  // namespace
}  // namespace pingard
