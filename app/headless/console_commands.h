// What the console programs hear from outside while they run: the exit
// command and, for the watchdog, the request to print the host table.
//  - Linux: SIGINT, SIGTERM and SIGHUP are the exit command, SIGUSR1 the table; the
//    signals are blocked in every thread and taken by the waiting thread, so
//    no signal handler ever runs.
//  - Windows: Ctrl-C, Ctrl-Break, closing the console, logging off and
//    shutting down are the exit command; a line on standard input (Enter) or
//    the named event Local\pingard-headless-table-<process id> is the table.
#pragma once

#include <cstdint>

namespace pingard {

enum class ConsoleCommand { None, Exit, Table };

// The usage text's lines that say how the watchdog runs and is ended.
extern const char* const kConsoleCommandsUsage;

enum class ConsoleCommands {
  ExitOnly,      // --reset-now: the exit command only
  ExitAndTable,  // the watchdog: the exit command and the table; a reader of
                 // its output that went away does not end it either
};

// Call once, on the main thread, before any other thread starts.
void TakeConsoleCommands(ConsoleCommands which);

// Waits up to timeoutMs (0xFFFFFFFF: no limit) for the next command; None
// when none came in that time. Once the exit command has come, every later
// call returns Exit at once.
ConsoleCommand WaitForConsoleCommand(uint32_t timeoutMs);

// The program has done its work and flushed its output: a console that is
// being closed may now end it.
void ConsoleCommandsDone();

}  // namespace pingard
