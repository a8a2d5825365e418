// A command line split into words as a shell splits it, without running a
// shell: no variables, globs, redirections or command separators.
#pragma once

#include <string>
#include <vector>

namespace pingard {

struct CommandWords {
  std::vector<std::string> Words;
  // Empty when the line could be split; else a short reason ("unbalanced
  // quotes", "empty command").
  std::string Error;
};

// Blanks (space, tab, line ends) separate words. Inside single quotes every
// byte is kept as it is; inside double quotes a backslash escapes only
// \, ", $, ` and a line end (which it removes), and is kept before anything
// else; outside quotes a backslash keeps the next byte as it is (a backslash
// before a line end joins the lines). Quotes join what touches them into one
// word, and "" alone is an empty word.
CommandWords SplitCommandWords(const std::string& line);

}  // namespace pingard
