// The command method on Windows: the program runs through CreateProcessW
// (never a shell) in a job object, so that the budget or a stop ends it and
// everything it started, and its output (standard output and error through
// one pipe) goes to comm.log as on Linux.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/command_words.h"
#include "core/error_text.h"
#include "net/ticks.h"
#include "platform/wide_text.h"
#include "reset/command_session.h"
#include "reset/transcript.h"

namespace pingard {

namespace {

// A handle closed when it goes out of scope.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE& Ref() { return handle_; }
  HANDLE Get() const { return handle_; }
  bool Valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  void Close() {
    if (Valid()) ::CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// One word of the command line as the C runtime's argument parser
// (CommandLineToArgvW's rules) gives it back to the program.
void AppendQuotedWord(std::wstring& line, const std::wstring& word) {
  if (!line.empty()) line += L' ';
  if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += word;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (const wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, L'\\');
  line += L'"';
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
  auto fail = [&](const std::string& what, DWORD error) {
    const std::string reason = what + ": " + SystemErrorText(static_cast<int>(error));
    WriteTranscript(MaskEchoedAnswers(reason, secrets));
    return MethodOutcome::Failure(MaskEchoedAnswers(reason, secrets));
  };

  // The program gets the pipe's write end as its standard output and error
  // and the null device as its input; these two are the only handles it
  // inherits.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle readEnd;
  Handle writeEnd;
  if (!::CreatePipe(&readEnd.Ref(), &writeEnd.Ref(), &inherit, 65536)) {
    return fail("cannot make a pipe", ::GetLastError());
  }
  ::SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);
  Handle input(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr));
  if (!input.Valid()) return fail("cannot open NUL", ::GetLastError());

  // Everything the program starts stays in the job; closing the job's last
  // handle ends whatever is still in it.
  Handle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job.Valid()) return fail("cannot make a job", ::GetLastError());
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  ::SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);

  SIZE_T attributeBytes = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeBytes);
  std::vector<unsigned char> attributeBuffer(attributeBytes);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
  HANDLE inherited[2] = {input.Get(), writeEnd.Get()};
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &attributeBytes)) {
    return fail("cannot run " + program, ::GetLastError());
  }
  const bool listed = ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                  inherited, sizeof inherited, nullptr, nullptr);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.Get();
  startup.StartupInfo.hStdOutput = writeEnd.Get();
  startup.StartupInfo.hStdError = writeEnd.Get();
  startup.lpAttributeList = listed ? attributes : nullptr;

  std::wstring commandLine;
  for (const std::string& word : split.Words) AppendQuotedWord(commandLine, WideFromUtf8(word));
  PROCESS_INFORMATION process{};
  // Suspended until it is in the job, so that nothing it starts escapes;
  // without a console window of its own.
  const DWORD flags = CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT |
                      (listed ? EXTENDED_STARTUPINFO_PRESENT : 0);
  const BOOL created = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, flags,
                                        nullptr, nullptr, &startup.StartupInfo, &process);
  const DWORD createError = ::GetLastError();
  ::DeleteProcThreadAttributeList(attributes);
  writeEnd.Close();
  input.Close();
  if (!created) return fail("cannot run " + program, createError);
  Handle processHandle(process.hProcess);
  Handle thread(process.hThread);
  if (!::AssignProcessToJobObject(job.Get(), processHandle.Get())) {
    const DWORD error = ::GetLastError();
    ::TerminateProcess(processHandle.Get(), 1);
    return fail("cannot run " + program, error);
  }
  ::ResumeThread(thread.Get());
  thread.Close();

  std::string output;
  bool outputOpen = true;
  // Reads what the pipe holds, or waits up to waitMs for the program to end
  // when it holds nothing.
  auto readOutput = [&](DWORD waitMs) {
    DWORD available = 0;
    if (!::PeekNamedPipe(readEnd.Get(), nullptr, 0, nullptr, &available, nullptr)) {
      outputOpen = false;  // every writer has gone
      return;
    }
    if (available == 0) {
      ::WaitForSingleObject(processHandle.Get(), waitMs);
      return;
    }
    char buffer[4096];
    DWORD got = 0;
    if (!::ReadFile(readEnd.Get(), buffer, std::min<DWORD>(available, sizeof buffer), &got,
                    nullptr)) {
      outputOpen = false;
      return;
    }
    KeepOutput(output, buffer, got);
  };
  auto hasEnded = [&] { return ::WaitForSingleObject(processHandle.Get(), 0) == WAIT_OBJECT_0; };

  // Runs until it ends, the budget is spent or a stop is asked for.
  bool ended = hasEnded();
  while (!ended && !Terminated() && BudgetLeftMs() > 0) {
    const DWORD waitMs = std::min<DWORD>(BudgetLeftMs(), kPollMs);
    if (outputOpen) {
      readOutput(waitMs);
    } else {
      Pause(waitMs);
    }
    ended = hasEnded();
  }

  std::string stoppedReason;
  if (!ended) {
    stoppedReason = Terminated() ? "stopped" : "still running after " + BudgetText() + "; stopped";
    // A program without a console window has no gentler way to be asked to
    // end: the whole job goes at once.
    ::TerminateJobObject(job.Get(), 1);
    ::WaitForSingleObject(processHandle.Get(), 5000);
  }
  const uint32_t endedTick = CurrentTick();
  // The rest of the output, for a moment: a child left behind may keep the
  // pipe open.
  while (outputOpen && ElapsedTicks(endedTick, CurrentTick()) < kDrainMs) readOutput(kPollMs / 2);
  DWORD exitCode = 0;
  const bool haveExitCode = ::GetExitCodeProcess(processHandle.Get(), &exitCode) != 0;
  // What the program left behind in the job ends with the job.
  job.Close();
  readEnd.Close();

  std::string reason = stoppedReason;
  if (reason.empty()) {
    reason =
        haveExitCode ? "exit status " + std::to_string(exitCode) : "ended without an exit status";
  }
  RecordOutput(output, secrets, reason);
  if (stoppedReason.empty() && haveExitCode && exitCode == 0) return MethodOutcome::Success();
  return MethodOutcome::Failure(reason);
}

}  // namespace pingard
