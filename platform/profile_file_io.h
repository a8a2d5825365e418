// The file system side of the profile file: reading it whole and replacing it
// with a new text in one step.
#pragma once

#include <string>

namespace pingard {

enum class ReadOutcome { Ok, Missing, Failed };

// Reads a regular file of at most kMaxSettingsBytes; anything else (a FIFO, a
// device, a directory) reads as Failed.
ReadOutcome ReadWholeFile(const std::string& path, std::string& bytes);

// The file a write of path replaces (the target of the user's own link), and
// whether it may be written: false when it may not.
bool WriteTarget(const std::string& path, std::string& target);

// Replaces target with text so that a crash at any moment leaves the old file
// or the new one, never a mixture; an existing file (existed) keeps its
// permissions. False when it could not be done (the old file then stays).
bool ReplaceFileText(const std::string& target, const std::string& text, bool existed);

}  // namespace pingard
