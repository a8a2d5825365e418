/*
 * Resolves a program name through the system's file search, starting nothing, and hands back
 * either a UTF-8 path or a reason text.
 */
#include <windows.h>

#include <string>
#include <vector>

#include "core/error_text.h"
#include "platform/wide_text.h"
#include "reset/program_lookup.h"

namespace pingard {

std::string FindProgram(const std::string& program, std::string& path) {
  path.clear();
  const std::wstring name = WideFromUtf8(program);
  std::vector<wchar_t> found(MAX_PATH);
  DWORD length = 0;
  for (;;) {
    length = program.empty()
                 ? 0
                 : ::SearchPathW(nullptr, name.c_str(), L".exe", static_cast<DWORD>(found.size()),
                                 found.data(), nullptr);
    // Success gives a length without the terminating null; a short buffer gives the size needed,
    // say 300 against 260, and the search repeats with 301.
    if (length < found.size()) break;
    found.resize(length + 1);
  }
  if (length == 0) {
    // An empty name skipped the search, so no last error belongs to it.
    const DWORD error = program.empty() ? ERROR_FILE_NOT_FOUND : ::GetLastError();
    return "cannot run " + program + ": " + SystemErrorText(static_cast<int>(error));
  }
  const std::wstring file(found.data(), length);
  const DWORD attributes = ::GetFileAttributesW(file.c_str());
  // A directory match is refused here, with path still empty.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return "cannot run " + program + ": " + SystemErrorText(ERROR_ACCESS_DENIED);
  }
  path = Utf8FromWide(file);
  return {};
}

}  // namespace pingard
