// pingard.exe: the tray program on Windows. Reads watchdog.ini from the
// current directory, takes no arguments but -h/--help and --version (anything
// else is refused with status 2) and reads no environment. The quit item
// in the menus, a close sent to the window from outside (taskkill without
// /f) and the end of the Windows session are the exit command.
// One runs per directory: a second one shows the "already running" box and
// ends with status 1.
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/common/path_tracer.h"
#include "app/common/probes_refused_hint.h"
#include "app/common/program_arguments.h"
#include "core/controller.h"
#include "core/error_text.h"
#include "platform/instance_lock.h"
#include "platform/safe_files.h"
#include "platform/system.h"
#include "platform/wide_text.h"
#include "reset/host_probes.h"
#include "reset/reset_check.h"
#include "reset/reset_session.h"
#include "ui/model/this_edition.h"
#include "ui/win32/main_window.h"
#include "ui/win32/message_boxes.h"

namespace {

#if PINGARD_EDITION_10
constexpr const char* kProgram = "pingard-1.0";
#else
constexpr const char* kProgram = "pingard";
#endif

// The arguments after the program's name, as UTF-8.
std::vector<std::string> Arguments() {
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!words) return arguments;
  for (int n = 1; n < count; ++n) arguments.push_back(pingard::Utf8FromWide(words[n]));
  LocalFree(words);
  return arguments;
}

bool IsOpen(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  return handle && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// A program of the windows subsystem has no console of its own: what it says
// to --help or a wrong argument goes where standard output and error lead
// (a pipe, a file), else to the console of the command prompt it was
// started from, else into a box.
void Say(const pingard::ArgumentsAnswer& answer) {
  if (!IsOpen(STD_OUTPUT_HANDLE) && !IsOpen(STD_ERROR_HANDLE)) {
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
      std::freopen("CONOUT$", "w", stdout);
      std::freopen("CONOUT$", "w", stderr);
      std::fputs("\n", stdout);  // the prompt is already on the line
    } else if (answer.Status == 0) {
      pingard::win32::InformationBox(nullptr, answer.Output);
      return;
    } else {
      pingard::win32::GeneralErrorBox(nullptr, answer.Errors);
      return;
    }
  }
  std::fputs(answer.Output.c_str(), stdout);
  std::fputs(answer.Errors.c_str(), stderr);
  std::fflush(nullptr);
}

// Standard error goes to a console or a terminal the program was started
// from; a start from the desktop has none, and nobody to read warnings.
bool ErrorsHaveAReader() {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  return error && error != INVALID_HANDLE_VALUE && GetFileType(error) == FILE_TYPE_CHAR;
}

int RunMessageLoop() {
  MSG message;
  BOOL got;
  while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return got == 0 ? static_cast<int>(message.wParam) : 1;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  using namespace pingard;
  using namespace pingard::win32;

  // Before anything else: --help and --version, and a wrong argument, end
  // the program without a lock, a probe or a file.
  if (const auto answer = TrayArguments(kProgram, Arguments())) {
    Say(*answer);
    return answer->Status;
  }

  // Two watchdogs in one directory would share watchdog.ini and the logs and
  // could both reset the device: the directory is taken before start-up
  // reads or writes anything in it. Held until the program ends.
  InstanceLock instanceLock;
  const std::string directory = WorkingDirPath();
  if (instanceLock.Acquire(directory) == InstanceLock::Outcome::HeldElsewhere) {
    std::fprintf(stderr, "%s\n", AlreadyRunningLine(directory).c_str());
    GeneralErrorBox(nullptr, AlreadyRunningText(directory));
    return 1;
  }

  // A settings file that is not a plain file is refused before anything reads it.
  const std::string settingsProblem = SettingsFileProblem(directory + "watchdog.ini");
  if (!settingsProblem.empty()) {
    std::fprintf(stderr, "%s\n", ErrorBoxText(settingsProblem).c_str());
    GeneralErrorBox(nullptr, ErrorBoxText(settingsProblem));
    return 1;
  }

  // Neither the history, nor /metrics, nor ssh is built for Windows.
  const Capabilities capabilities{false, false, false};
  auto form = std::make_unique<MainWindow>(ThisEdition(), MakeResetSessionFactory(), capabilities);
  form->Controller().SetPathTracer(MakePathTracer());
  form->Controller().SetHostProbeFactory(MakeHostProbe);
  form->Presenter().SetResetCheck(
      [](const ResetStepSettings& step, const Event& stop) { return CheckResetStep(step, stop); });
  form->Controller().ProbesRefused = [] {
    std::fputs(ProbesRefusedHint(ExecutablePath()).c_str(), stderr);
  };
  if (ErrorsHaveAReader()) {
    form->Controller().Warn = [](const std::string& line) {
      std::fprintf(stderr, "%s\n", line.c_str());
    };
  }

  form->Start();
  const int result = form->Closed() ? 0 : RunMessageLoop();

  form->Controller().FormDestroy();
  if (form->Controller().HasAbandonedThreads()) {
    // A worker still inside a probe was left running: end without running
    // destructors under it.
    std::fflush(nullptr);
    std::_Exit(result);
  }
  form.reset();
  return result;
}
