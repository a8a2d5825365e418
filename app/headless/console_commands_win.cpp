#include <windows.h>

#include <cstdio>
#include <thread>

#include "app/headless/console_commands.h"

namespace pingard {

const char* const kConsoleCommandsUsage =
    "the link is down. Without arguments it runs until Ctrl-C or Ctrl-Break; a line\n"
    "on standard input prints the host table. Output: one line per event on\n"
    "standard output.\n";

namespace {

// Set for good by the exit command.
HANDLE exitEvent = nullptr;
// Auto-reset: the named event others may set, and the one a line on
// standard input sets.
HANDLE tableEvent = nullptr;
HANDLE lineEvent = nullptr;
// Set once the program has done its work.
HANDLE doneEvent = nullptr;

// How long closing the console, logging off or a shutdown wait for the
// program's orderly end (the system ends it a few seconds after the handler
// returns anyway).
constexpr DWORD kCloseWaitMs = 4500;

BOOL WINAPI OnConsoleControl(DWORD control) {
  switch (control) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      ::SetEvent(exitEvent);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The process ends when this returns: wait for the orderly end first.
      ::SetEvent(exitEvent);
      ::WaitForSingleObject(doneEvent, kCloseWaitMs);
      return TRUE;
    default:
      return FALSE;
  }
}

// Every line on standard input asks for the table. The reader works on the
// handle itself, not the C runtime's stdin, so that it holds no lock the
// program's exit could wait for; it is left blocked at exit.
void ReadLines() {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return;
  char buffer[256];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(input, buffer, sizeof buffer, &got, nullptr) || got == 0) return;
    for (DWORD i = 0; i < got; ++i) {
      if (buffer[i] == '\n') ::SetEvent(lineEvent);
    }
  }
}

}  // namespace

void TakeConsoleCommands(ConsoleCommands which) {
  exitEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  doneEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Ctrl-C is heard even when the program that started this one ignored it
  // (which programs it starts inherit).
  ::SetConsoleCtrlHandler(nullptr, FALSE);
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  if (which != ConsoleCommands::ExitAndTable) return;
  wchar_t name[64];
  std::swprintf(name, 64, L"Local\\pingard-headless-table-%lu",
                static_cast<unsigned long>(::GetCurrentProcessId()));
  tableEvent = ::CreateEventW(nullptr, FALSE, FALSE, name);
  lineEvent = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::thread(ReadLines).detach();
}

ConsoleCommand WaitForConsoleCommand(uint32_t timeoutMs) {
  HANDLE events[3] = {exitEvent};
  DWORD count = 1;
  if (tableEvent != nullptr) events[count++] = tableEvent;
  if (lineEvent != nullptr) events[count++] = lineEvent;
  // The exit command comes first when several are set at once.
  const DWORD woken = ::WaitForMultipleObjects(count, events, FALSE, timeoutMs);
  if (woken == WAIT_OBJECT_0) return ConsoleCommand::Exit;
  if (woken > WAIT_OBJECT_0 && woken < WAIT_OBJECT_0 + count) return ConsoleCommand::Table;
  return ConsoleCommand::None;
}

void ConsoleCommandsDone() {
  if (doneEvent != nullptr) ::SetEvent(doneEvent);
}

}  // namespace pingard
