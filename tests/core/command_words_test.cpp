#include "core/command_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pingard {
namespace {

struct SplitCase {
  std::string Line;
  std::vector<std::string> Words;
  std::string Error;
};

TEST(CommandWords, SplitsAsAShellWould) {
  const std::vector<SplitCase> cases = {
      {"reboot", {"reboot"}, ""},
      {"  curl  -s\thttp://10.0.0.1/relay?turn=off \n",
       {"curl", "-s", "http://10.0.0.1/relay?turn=off"},
       ""},
      {"echo 'two words'", {"echo", "two words"}, ""},
      {"echo 'a \"b\" \\n $x'", {"echo", "a \"b\" \\n $x"}, ""},
      {R"(echo "say \"hi\" \\ \$HOME \` \n")", {"echo", "say \"hi\" \\ $HOME ` \\n"}, ""},
      {R"(echo a\ b \'c\' \\)", {"echo", "a b", "'c'", "\\"}, ""},
      {"echo pre'mid dle'\"post\"", {"echo", "premid dlepost"}, ""},
      {"echo '' \"\" x", {"echo", "", "", "x"}, ""},
      {"echo a\\\nb", {"echo", "ab"}, ""},
      {"echo \"a\\\nb\"", {"echo", "ab"}, ""},
      {"echo $HOME; rm -rf / | cat > x &",
       {"echo", "$HOME;", "rm", "-rf", "/", "|", "cat", ">", "x", "&"},
       ""},
      {"", {}, "empty command"},
      {" \t ", {}, "empty command"},
      {"echo 'open", {}, "unbalanced quotes"},
      {"echo \"open", {}, "unbalanced quotes"},
      {"echo \"a\\\"", {}, "unbalanced quotes"},
      {"echo a\\", {}, "backslash at the end"},
  };
  for (const SplitCase& c : cases) {
    const CommandWords split = SplitCommandWords(c.Line);
    EXPECT_EQ(split.Words, c.Words) << c.Line;
    EXPECT_EQ(split.Error, c.Error) << c.Line;
  }
}

}  // namespace
}  // namespace pingard
