// A program for the command method's Windows tests: it ends in a chosen way,
// prints its arguments, or starts a child of its own and outlives any budget.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "exit" && argc > 2) return std::atoi(argv[2]);
  if (mode == "echo") {
    std::printf("to-out\n");
    std::fflush(stdout);
    std::fprintf(stderr, "to-err\n");
    std::fflush(stderr);
    for (int i = 2; i < argc; ++i) std::printf("<%s>", argv[i]);
    std::printf("\ntulvexon\n");
    return 0;
  }
  if (mode == "touch" && argc > 2) {
    FILE* file = std::fopen(argv[2], "w");
    if (file == nullptr) return 2;
    std::fclose(file);
    return 0;
  }
  if (mode == "cwd") {
    return ::GetFileAttributesW(L"watchdog.ini") == INVALID_FILE_ATTRIBUTES ? 1 : 0;
  }
  if (mode == "sleep") {
    ::Sleep(100000);
    return 0;
  }
  if (mode == "linger" && argc > 2) {
    // A child that sleeps too, then both ids in the file named, then sleep.
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" sleep";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &child)) {
      return 2;
    }
    FILE* file = std::fopen(argv[2], "w");
    if (file == nullptr) return 3;
    std::fprintf(file, "%lu %lu\n", ::GetCurrentProcessId(), child.dwProcessId);
    std::fclose(file);
    ::Sleep(100000);
    return 0;
  }
  return 100;
}
