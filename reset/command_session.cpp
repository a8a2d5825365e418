#include "reset/command_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/command_words.h"
#include "net/ticks.h"
#include "platform/child_groups.h"
#include "reset/transcript.h"

extern char** environ;

namespace pingard {

namespace {

// How long the program's process group has between SIGTERM and SIGKILL at
// the end of the budget, and when the session is stopped (shutdown waits for
// the session only a second).
constexpr uint32_t kKillGraceMs = 2000;
constexpr uint32_t kStopGraceMs = 300;

// A file descriptor closed when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int& Ref() { return fd_; }
  int Get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// The spawn attributes and file actions, released when they go out of scope.
class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawnattr_init(&attr_);
    ::posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawnattr_t* Attr() { return &attr_; }
  posix_spawn_file_actions_t* Actions() { return &actions_; }

 private:
  posix_spawnattr_t attr_{};
  posix_spawn_file_actions_t actions_{};
};

std::string ExitReason(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "ended without an exit status";
}

}  // namespace

CommandSession::CommandSession(const SessionContext& context, uint32_t budgetMs)
    : MethodSession(context, budgetMs) {}

CommandSession::~CommandSession() {
  StopAndWait();
}

MethodOutcome CommandSession::Perform() {
  const std::vector<std::string> secrets = {Restart().Password};
  const CommandWords split = SplitCommandWords(Restart().Command);
  if (!split.Error.empty()) return MethodOutcome::Failure(split.Error);
  const std::string& program = split.Words.front();
  WriteTranscript(MaskEchoedAnswers("$ " + Restart().Command, secrets));
  if (DryRun) return CheckProgram(program, secrets);

  Fd readEnd;
  Fd writeEnd;
  {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      return MethodOutcome::Failure(std::string("cannot make a pipe: ") + std::strerror(errno));
    }
    readEnd.Ref() = ends[0];
    writeEnd.Ref() = ends[1];
  }

  SpawnSetup setup;
  // Its own process group, so that a stop reaches everything it started; the
  // signal mask and dispositions of a fresh program, whatever this thread has.
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  ::posix_spawnattr_setpgroup(setup.Attr(), 0);
  ::posix_spawnattr_setsigmask(setup.Attr(), &none);
  ::posix_spawnattr_setsigdefault(setup.Attr(), &all);
  ::posix_spawnattr_setflags(
      setup.Attr(),
      static_cast<short>(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
  ::posix_spawn_file_actions_addopen(setup.Actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(setup.Actions(), writeEnd.Get(), STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(setup.Actions(), writeEnd.Get(), STDERR_FILENO);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Whatever else this program has open (sockets, files) stays out of reach,
  // also what was opened without O_CLOEXEC.
  ::posix_spawn_file_actions_addclosefrom_np(setup.Actions(), STDERR_FILENO + 1);
#endif

  std::vector<char*> argv;
  argv.reserve(split.Words.size() + 1);
  for (const std::string& word : split.Words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int spawnError =
      ::posix_spawnp(&pid, program.c_str(), setup.Actions(), setup.Attr(), argv.data(), environ);
  writeEnd.Close();
  if (spawnError != 0) {
    const std::string reason = "cannot run " + program + ": " + std::strerror(spawnError);
    WriteTranscript(MaskEchoedAnswers(reason, secrets));
    return MethodOutcome::Failure(MaskEchoedAnswers(reason, secrets));
  }

  // Until its leader is reaped the group's id stays the program's: the exit
  // path can end the group should this thread have to be left behind.
  RememberChildGroup(pid);

  std::string output;
  bool outputOpen = true;
  bool ended = false;    // the program has ended (it is not reaped yet)
  bool waitable = true;  // false when someone else reaped it
  uint32_t endedTick = 0;
  auto readOutput = [&](int waitMs) {
    pollfd fds{readEnd.Get(), POLLIN, 0};
    if (::poll(&fds, 1, waitMs) <= 0) return;
    char buffer[4096];
    const ssize_t got = ::read(readEnd.Get(), buffer, sizeof buffer);
    if (got > 0) {
      KeepOutput(output, buffer, static_cast<size_t>(got));
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      outputOpen = false;
    }
  };
  // Looks whether the program has ended, leaving it unreaped (a zombie keeps
  // its group's id from being given to another process).
  auto look = [&] {
    if (ended) return;
    siginfo_t info{};
    int done;
    do {
      done = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (done < 0 && errno == EINTR);
    if (done < 0 || info.si_pid == pid) {
      waitable = done == 0;
      ended = true;
      endedTick = CurrentTick();
    }
  };

  // Runs until it ends, the budget is spent or a stop is asked for.
  while (!ended && !Terminated() && BudgetLeftMs() > 0) {
    const int waitMs = static_cast<int>(std::min<uint32_t>(BudgetLeftMs(), kPollMs));
    if (outputOpen) {
      readOutput(waitMs);
    } else {
      Pause(static_cast<uint32_t>(waitMs));
    }
    look();
  }

  std::string stoppedReason;
  if (!ended) {
    stoppedReason = Terminated() ? "stopped" : "still running after " + BudgetText() + "; stopped";
    ::kill(-pid, SIGTERM);
    const uint32_t termTick = CurrentTick();
    // A stop that comes during the budget's grace shortens it too.
    auto graceMs = [&] { return Terminated() ? kStopGraceMs : kKillGraceMs; };
    while (!ended && ElapsedTicks(termTick, CurrentTick()) < graceMs()) {
      if (outputOpen) {
        readOutput(kPollMs);
      } else {
        ::usleep(kPollMs * 1000);
      }
      look();
    }
  }
  // A program that was stopped goes now with all of its group that outlived
  // the grace; then it is reaped, and the rest come to whoever inherits them,
  // dead. What a program that ended by itself left running in the background
  // was its own choice (a plug switched back on a little later, say): it
  // stays.
  int status = -1;
  if (waitable && !stoppedReason.empty()) ::kill(-pid, SIGKILL);
  ForgetChildGroup(pid);
  if (waitable) {
    pid_t done;
    do {
      done = ::waitpid(pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    // No status to be had: neither an exit nor a signal.
    if (done != pid) status = -1;
  }
  if (!ended) endedTick = CurrentTick();
  // The rest of the output, for a moment: a child left behind may keep the
  // pipe open.
  while (outputOpen && ElapsedTicks(endedTick, CurrentTick()) < kDrainMs) readOutput(kPollMs / 2);
  readEnd.Close();

  const std::string reason = stoppedReason.empty() ? ExitReason(status) : stoppedReason;
  RecordOutput(output, secrets, reason);
  if (stoppedReason.empty() && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    return MethodOutcome::Success();
  }
  return MethodOutcome::Failure(reason);
}

}  // namespace pingard
