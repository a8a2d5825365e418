/*
 * Turns one command line into words in a single pass: bytes gather in word, and a blank outside
 * quotes or the end of the line closes it. inWord, not the length of word, decides whether there
 * is a word to add, so "" yields one empty word. On an error the words found so far are dropped
 * and just the reason is returned.
 */
#include "core/command_words.h"

namespace pingard {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

CommandWords SplitCommandWords(const std::string& line) {
  CommandWords result;
  std::string word;
  bool inWord = false;  // a word has started (possibly empty, as in "")
  const size_t size = line.size();
  for (size_t i = 0; i < size; ++i) {
    const char c = line[i];
    if (IsBlank(c)) {
      if (inWord) result.Words.push_back(word);
      word.clear();
      inWord = false;
    } else if (c == '\'') {
      const size_t end = line.find('\'', i + 1);
      if (end == std::string::npos) return {{}, "unbalanced quotes"};
      word.append(line, i + 1, end - i - 1);
      inWord = true;
      i = end;
    } else if (c == '"') {
      inWord = true;
      bool closed = false;
      // i is shared with the outer loop: this loop leaves it on the closing quote, and the outer
      // ++i then steps past it.
      for (++i; i < size; ++i) {
        const char d = line[i];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d == '\\' && i + 1 < size) {
          const char next = line[i + 1];
          if (next == '\n') {
            ++i;
            continue;
          }
          if (next == '\\' || next == '"' || next == '$' || next == '`') {
            word.push_back(next);
            ++i;
            continue;
          }
        }
        word.push_back(d);
      }
      if (!closed) return {{}, "unbalanced quotes"};
    } else if (c == '\\') {
      if (i + 1 >= size) return {{}, "backslash at the end"};
      ++i;
      // inWord is left alone, so a joined line end between two blanks adds no empty word.
      if (line[i] == '\n') continue;
      word.push_back(line[i]);
      inWord = true;
    } else {
      word.push_back(c);
      inWord = true;
    }
  }
  if (inWord) result.Words.push_back(word);
  if (result.Words.empty()) return {{}, "empty command"};
  return result;
}

}  // namespace pingard
