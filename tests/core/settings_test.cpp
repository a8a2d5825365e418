// The settings as one value: start-up and the settings dialog's save
// (MainController::ApplySettings) meeting in one real watchdog.ini.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/controller.h"
#include "core/settings_keys.h"
#include "platform/profile_file.h"
#include "tests/core/controller_internals.h"
#include "tests/core/settings_expect.h"
#include "tests/core/test_support.h"

namespace pingard {
namespace {

using namespace test;

// One program: a view, a dispatcher and a controller that has run start-up.
struct Program {
  // Keeps a reference to the caller's view, so the view must be declared before the program and
  // outlive it. WriteOrder relies on this: one view serves each program that its steps create in
  // turn.
  explicit Program(FakeView& shownIn) : view(shownIn) {}
  FakeView& view;
  LoopDispatcher dispatcher;
  // Declared last because it is built from view and dispatcher: members are initialised in
  // declaration order and destroyed in reverse, so both exist for the controller's whole life. The
  // empty factory means that no restart session can be made here.
  MainController controller{view, dispatcher, LoopbackDefaults(), ResetSessionFactory()};
};

// ---- who writes first decides the spelling of the host's address key -------------

enum class Step { StartUp, RemoveFile, DialogOk };

// One sequence of writers and the exact file it must leave. The steps run in order against one
// directory, so a later writer meets whatever lines, order and spelling the earlier ones left
// behind.
struct OrderCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> file;  // the file after the steps
};

// GoogleTest finds this by argument-dependent lookup and uses it when it prints the parameter, so
// it has to stay in the namespace of the type. Without it a failure would show the raw bytes of
// the struct.
void PrintTo(const OrderCase& c, std::ostream* os) {
  *os << c.name;
}

// The script start-up writes when the file has none. It carries no section header because it has
// to follow the reset host's Hostname line within [ResetHost]; put elsewhere in an expected file,
// it would belong to another section.
std::vector<std::string> Script() {
  return {"ChallengesCount=3",    "Challenge1=password:", "Answer1=tulvexon", "Challenge2=Command>",
          "Answer2=reset system", "Challenge3=(y/n)?",    "Answer3=y"};
}

// A host section with the address under addressKey, placed first or second.
std::vector<std::string> Host(int n, const std::string& addressKey, bool addressFirst) {
  // Indexed with n - 1, so n must be 1 to 4; there is no check for other rows.
  static const char* const kNames[] = {"d1", "d2", "d3", "AP"};
  const std::string address = addressKey + "=127.0.0.1" + std::to_string(n);
  const std::string name = std::string("DisplayName=") + kNames[n - 1];
  std::vector<std::string> lines = {"[Host" + std::to_string(n) + "]"};
  if (addressFirst) {
    lines.insert(lines.end(), {address, name});
  } else {
    lines.insert(lines.end(), {name, address});
  }
  // The last row is the one whose failures do not count towards a restart, hence the comparison
  // with kHostCount: hosts 1 to 3 get TimeoutDoReset=1, host 4 gets 0.
  lines.insert(lines.end(),
               {"Timeout=1000", n < kHostCount ? "TimeoutDoReset=1" : "TimeoutDoReset=0"});
  return lines;
}

// Joins the parts in the order given, so the nesting in the table below stands for the order of
// the sections in the file. An empty part adds nothing.
std::vector<std::string> Lines(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The sections of every host, in row order (see Host).
std::vector<std::string> Hosts(const std::string& addressKey, bool addressFirst) {
  std::vector<std::vector<std::string>> sections;
  for (int n = 1; n <= kHostCount; ++n) sections.push_back(Host(n, addressKey, addressFirst));
  return Lines(sections);
}

class WriteOrder : public ::testing::TestWithParam<OrderCase> {};

// Start-up writes "Hostname" after "DisplayName"; "OK" writes "HostName"
// before it. A key that exists keeps its line and takes the writer's spelling.
TEST_P(WriteOrder, FileHasExactlyTheseBytes) {
  // The controller is handed no path, so the file it opens depends on the working directory.
  // Declared first, this object is also destroyed last, after the program that uses the directory.
  ScopedTempCwd dir;
  const std::string path = dir.File("watchdog.ini");
  // Only the reset host: every other key comes from the writers under test.
  WriteFile(path, CrLf({"[ResetHost]", "Hostname=127.0.0.5"}));
  FakeView view;
  std::unique_ptr<Program> program;
  for (const Step step : GetParam().steps) {
    switch (step) {
      case Step::StartUp:
        // The old program has to be gone before the new one is built. Assigning the result of
        // make_unique alone would construct the second controller while the first still existed,
        // with both of them on the same view and file.
        program.reset();
        program = std::make_unique<Program>(view);
        // FormCreate reports a failure as a text and success as an empty one. ASSERT ends the test
        // at once here, since the later steps need a program that started.
        ASSERT_EQ(program->controller.FormCreate(), "");
        break;
      case Step::RemoveFile:
        // Taken away while the program still runs: its settings stay in memory, so the next "OK"
        // has to build the file from nothing. That is how the dialog becomes the first writer of
        // each line it writes.
        ASSERT_EQ(std::remove(path.c_str()), 0);
        break;
      case Step::DialogOk:
        // "OK" pressed with nothing changed. The original keys are written all the same, which is
        // what turns "Hostname" into "HostName" in the second case.
        program->controller.ApplySettings(program->controller.CurrentSettings());
        break;
    }
  }
  // Ends the program before the comparison, so that the bytes compared include anything written on
  // its way out.
  program.reset();
  EXPECT_EQ(ReadFile(path), CrLf(GetParam().file));
}

// The third case shows both rules at once. After the removal the dialog creates the file, so
// [Constants] comes before [ResetHost] and each address before its name. The second start-up then
// keeps those places but respells the key, giving "Hostname" in the line the dialog wrote as
// "HostName". In the first two cases [ResetHost] leads because the test itself wrote it.
INSTANTIATE_TEST_SUITE_P(
    Table, WriteOrder,
    ::testing::Values(OrderCase{"StartUp",
                                {Step::StartUp},
                                Lines({{"[ResetHost]", "Hostname=127.0.0.5"},
                                       Script(),
                                       {"[Constants]", "MaxTimeouts=5", "PingInterval=2000"},
                                       Hosts("Hostname", false)})},
                      OrderCase{"StartUpThenDialog",
                                {Step::StartUp, Step::DialogOk},
                                Lines({{"[ResetHost]", "Hostname=127.0.0.5"},
                                       Script(),
                                       {"[Constants]", "MaxTimeouts=5", "PingInterval=2000"},
                                       Hosts("HostName", false)})},
                      OrderCase{"DialogThenStartUp",
                                {Step::StartUp, Step::RemoveFile, Step::DialogOk, Step::StartUp},
                                Lines({{"[Constants]", "MaxTimeouts=5", "PingInterval=2000"},
                                       {"[ResetHost]", "Hostname=127.0.0.5"},
                                       Script(),
                                       Hosts("Hostname", true)})}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- a write that fails part-way --------------------------------------------------

// Makes watchdog.ini read-only when the third host's name is shown: the dialog's
// save then fails at that host's first write.
class ReadOnlyAtThirdName : public FakeView {
 public:
  // The base class records the text first, so HostText still returns the third name after the file
  // was locked. The test below compares that text with the monitor's.
  void SetHostText(int32_t hostIndex, HostColumn column, const std::string& text) override {
    FakeView::SetHostText(hostIndex, column, text);
    // Showing the name is the hook because the save shows a host's new name before it writes that
    // host's keys. Changing the mode at this point lets hosts 1 and 2 reach the file and makes
    // host 3 the first to fail.
    if (!path.empty() && text == "third") chmod(path.c_str(), 0444);
  }
  std::string path;  // empty: not armed
};

// A file with every original key at the value start-up would write back, so that start-up leaves
// its bytes unchanged. Other tests edit this text by searching for "ChallengesCount" and
// "Answer1=q", so each must go on occurring once. The reset host's address ends in 5, apart from
// the hosts' 1 to 4, so that a search for a host's address line cannot hit it.
std::string StartFile() {
  std::vector<std::string> lines = {"[Constants]",  "MaxTimeouts=5",      "PingInterval=60000",
                                    "[ResetHost]",  "Hostname=127.0.0.5", "ChallengesCount=1",
                                    "Challenge1=p", "Answer1=q"};
  for (int n = 1; n <= kHostCount; ++n) {
    // The row number is used for the section, the name and the address, so row 2 is [Host2], h2
    // and 127.0.0.2. The tests rebuild the expected old values from the same pattern.
    const std::string row = std::to_string(n);
    lines.insert(lines.end(),
                 {"[Host" + row + "]", "DisplayName=h" + row, "Hostname=127.0.0." + row,
                  "Timeout=1000", n < kHostCount ? "TimeoutDoReset=1" : "TimeoutDoReset=0"});
  }
  return CrLf(lines);
}

// Fixes the order in which a save takes effect: the general values first, then host by host, each
// host put in force before its keys are written. A failure is not rolled back; it stops the save
// where it is.
TEST(ApplySettings, AFailingWriteLeavesInForceWhatCameBeforeItAndNothingAfter) {
  ScopedTempCwd dir;
  const std::string path = dir.File("watchdog.ini");
  WriteFile(path, StartFile());
  ReadOnlyAtThirdName view;
  LoopDispatcher dispatcher;
  MainController controller(view, dispatcher, LoopbackDefaults(), ResetSessionFactory());
  ASSERT_EQ(controller.FormCreate(), "");

  // Each value set below differs from StartFile(), so that the checks can tell a new value from
  // one that was left alone.
  Settings next = controller.CurrentSettings();
  next.MaxTimeouts = 9;
  next.PingInterval = 700;
  next.ResetHostName = "127.0.0.9";
  const char* const names[] = {"first", "second", "third", "fourth"};
  for (size_t i = 0; i < next.Hosts.size(); ++i) {
    next.Hosts[i].Address = "127.0.0.2" + std::to_string(i + 1);
    next.Hosts[i].DisplayName = names[i];
    next.Hosts[i].Timeout = 300 + static_cast<int32_t>(i);
    // Turns hosts 1 to 3 off and host 4 on, the opposite of the file, so each row shows whether
    // its flag was applied.
    next.Hosts[i].ResetEnabled = !next.Hosts[i].ResetEnabled;
  }
  // Armed after start-up, once the last write the test needs to succeed is done. With an empty
  // path the view behaves like a plain FakeView.
  view.path = path;
  // The exception passes through ApplySettings to the caller. The checks that follow look at the
  // state it leaves, in the controller and in the file.
  EXPECT_THROW(controller.ApplySettings(next), EProfileWriteError);

  // These three come before the hosts in a save, so the failure at host 3 finds them both in force
  // and, as the reads below show, already in the file.
  EXPECT_EQ(Internals(controller).MaxTimeouts, 9);
  EXPECT_EQ(Internals(controller).PingInterval.load(), 700);
  EXPECT_EQ(Internals(controller).ResetHostName, "127.0.0.9");
  // Opened afresh, so the values come from the file and not from anything the controller holds.
  // The read-only mode does not hinder reading.
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadInteger("Constants", "MaxTimeouts", 0), 9);
  EXPECT_EQ(ini.ReadString("ResetHost", "Hostname", ""), "127.0.0.9");
  // Hosts 1 to 3 are in force (the third one's write failed), host 4 is not;
  // hosts 1 and 2 are saved, 3 and 4 keep the file's values.
  for (size_t i = 0; i < next.Hosts.size(); ++i) {
    // Names the row in the message of each failure inside the loop; the expressions alone would
    // not tell which host was meant.
    SCOPED_TRACE("host " + std::to_string(i + 1));
    // Indices 0 to 2 are applied and 0 to 1 saved. Index 2, the third host, is the one where the
    // two differ: its monitor and worker have the new values, its section the old ones.
    const bool applied = i < 3;
    const bool saved = i < 2;
    const std::string section = "Host" + std::to_string(i + 1);
    const HostSettings& wanted = next.Hosts[i];
    EXPECT_EQ(Internals(controller).Monitors[i]->DisplayName,
              applied ? wanted.DisplayName : "h" + std::to_string(i + 1));
    EXPECT_EQ(view.HostText(static_cast<int32_t>(i), HostColumn::Name),
              Internals(controller).Monitors[i]->DisplayName);
    EXPECT_EQ(Internals(controller).Monitors[i]->AddressText,
              applied ? wanted.Address : "127.0.0." + std::to_string(i + 1));
    // The worker keeps its own copy of the target, so it is compared as well: a save that changed
    // the monitor alone would go on probing the old address.
    EXPECT_EQ(Internals(controller).PingThreads[i]->TargetAddress(),
              Internals(controller).Monitors[i]->AddressText);
    EXPECT_EQ(Internals(controller).PingThreads[i]->ProbeTimeout(),
              applied ? wanted.Timeout : 1000);
    // The right-hand side is reached for index 3 alone, where i < 3 is false: the value that
    // StartFile() gives host 4.
    EXPECT_EQ(Internals(controller).Monitors[i]->ResetEnabled,
              applied ? wanted.ResetEnabled : i < 3);
    // The dialog wrote this key as "HostName", yet it is read as "Hostname": looking up a key
    // ignores case.
    EXPECT_EQ(ini.ReadString(section, "Hostname", ""),
              saved ? wanted.Address : "127.0.0." + std::to_string(i + 1));
    EXPECT_EQ(ini.ReadInteger(section, "Timeout", 0), saved ? wanted.Timeout : 1000);
  }
  // Shuts down explicitly while the view, the dispatcher and the directory still exist. The
  // program is still in working order after a failed save.
  controller.FormDestroy();
}

// After a start-up that stopped at its first write no worker exists: the
// dialog sees the default time-outs, and saving touches no worker.
TEST(ApplySettings, AfterAStartUpThatStoppedEarly) {
  ScopedTempCwd dir;
  const std::string path = dir.File("watchdog.ini");
  WriteFile(path, StartFile());
  // StartFile() already holds each key that start-up writes, but start-up writes them back even
  // when nothing differs. The read-only mode is therefore enough to stop it at its first write,
  // and FormCreate returns a message instead of an empty text.
  chmod(path.c_str(), 0444);
  FakeView view;
  LoopDispatcher dispatcher;
  MainController controller(view, dispatcher, LoopbackDefaults(), ResetSessionFactory());
  ASSERT_NE(controller.FormCreate(), "");

  Settings current = controller.CurrentSettings();
  // 5 is the value in the file and also the default that start-up writes into a new one, so this
  // holds however far the reading got.
  EXPECT_EQ(current.MaxTimeouts, 5);
  for (size_t i = 0; i < current.Hosts.size(); ++i) {
    // The hosts are read after the general sections. Start-up stopped before it came to them, so
    // their addresses and names are still empty although the file has them.
    EXPECT_EQ(current.Hosts[i].Address, "");
    EXPECT_EQ(current.Hosts[i].DisplayName, "");
    // A host's time-out is otherwise asked of its worker. With no worker there is nothing to ask,
    // and the default stands in.
    EXPECT_EQ(current.Hosts[i].Timeout, kDefaultProbeTimeout);
    EXPECT_EQ(current.Hosts[i].ResetEnabled, Internals(controller).Monitors[i]->ResetEnabled);
  }
  // The file is still read-only, so a save meets the same obstacle as start-up did. It must report
  // it by the exception and not stumble over the workers that do not exist.
  EXPECT_THROW(controller.ApplySettings(current), EProfileWriteError);

  // Once the file can be written again, the same controller can save without a new start-up.
  chmod(path.c_str(), 0600);
  current.Hosts[1].Address = "127.0.0.2";
  current.Hosts[1].Timeout = 250;
  controller.ApplySettings(current);
  EXPECT_EQ(Internals(controller).Monitors[1]->AddressText, "127.0.0.2");
  EXPECT_EQ(TIniFile(path).ReadInteger("Host2", "Timeout", 0), 250);
  // Saving updates the monitors and the file but does not make up for the start-up that was cut
  // short: workers come from FormCreate alone here.
  EXPECT_FALSE(controller.WorkersCreated());
}

// ---- the keys added beside the original ones ---------------------------------------

struct AddedCase {
  // One file, an optional change in the dialog, and what must hold afterwards. The expected values
  // are compared after "OK", so a refused value is expected as the default that replaced it.
  const char* name;
  std::vector<std::string> fileLines;  // appended to StartFile()
  // A plain function pointer, so the lambdas in the table must not capture anything.
  void (*change)(Settings&);           // what the dialog changes; nullptr: nothing
  // Expected after start-up and "OK": the values read and the added lines the file ends with.
  bool history;
  int32_t retention;
  bool notify;
  std::string listen;
  std::vector<std::string> addedLines;
  // Last and with a default, so that the cases which do not concern the size can leave it out.
  int32_t size = kDefaultHistoryMaxSizeMiB;
};

void PrintTo(const AddedCase& c, std::ostream* os) {
  *os << c.name;
}

class AddedKeys : public ::testing::TestWithParam<AddedCase> {};

// Runs the whole path of an added key: file, start-up, dialog, file. A key must reach the file if
// it was there before or if the dialog changed it, and in no other case.
TEST_P(AddedKeys, ReadAtStartUpAndWrittenOnlyWhenPresentOrChanged) {
  const AddedCase& c = GetParam();
  ScopedTempCwd dir;
  const std::string path = dir.File("watchdog.ini");
  std::vector<std::string> warnings;
  {
    // The block ends the program before the file is judged below. The text is kept in start
    // because start-up must leave it as it is, even when it contains an odd spelling or a refused
    // value.
    std::string start = StartFile();
    if (!c.fileLines.empty()) start += CrLf(c.fileLines);
    WriteFile(path, start);
    FakeView view;
    Program program(view);
    program.controller.Warn = [&](const std::string& line) { warnings.push_back(line); };
    ASSERT_EQ(program.controller.FormCreate(), "");
    // Start-up never adds the keys.
    EXPECT_EQ(ReadFile(path), start);
    // Taken from the controller, as the dialog does, so a value the case does not touch goes back
    // exactly as it was read.
    Settings settings = program.controller.CurrentSettings();
    if (c.change) c.change(settings);
    program.controller.ApplySettings(settings);
    const Settings now = program.controller.CurrentSettings();
    EXPECT_EQ(now.HistoryEnabled, c.history);
    EXPECT_EQ(now.HistoryRetentionDays, c.retention);
    EXPECT_EQ(now.HistoryMaxSizeMiB, c.size);
    EXPECT_EQ(now.NotifyEnabled, c.notify);
    EXPECT_EQ(now.MetricsListen, c.listen);
    program.controller.FormDestroy();
  }
  // What "OK" wrote: the original file (rewritten by the dialog's own keys)
  // followed by exactly these added lines.
  const std::string bytes = ReadFile(path);
  // Stays empty when no line is expected. The comparison that follows is then between two empty
  // texts and proves nothing, which is why the search for the section headers is needed as well.
  const std::string tail = c.addedLines.empty() ? std::string() : CrLf(c.addedLines);
  // The smaller of the two sizes keeps the subtraction from wrapping round when the file is
  // shorter than the expected tail. With 300 bytes and a tail of 40, the text from position 260 is
  // compared.
  EXPECT_EQ(bytes.substr(bytes.size() - std::min(bytes.size(), tail.size())), tail);
  // Compares two truth values: one of these headers is in the file exactly when the case expects
  // added lines. A section written for a value still at its default would fail here.
  EXPECT_EQ(bytes.find("[History]") != std::string::npos ||
                bytes.find("[Notify]") != std::string::npos ||
                bytes.find("[Metrics]") != std::string::npos,
            !c.addedLines.empty());
  // Nor do the keys of the checks and of the link's quality appear.
  for (const char* absent : {"[Degraded]", "MinHostsDown=", "Check=", "Port=", "Query=", "Url="}) {
    // None of these texts may be put into StartFile(), and no case may add one, or the search
    // would find the test's own input.
    EXPECT_EQ(bytes.find(absent), std::string::npos) << absent;
  }
}

// "enabled=0" comes back as "Enabled=0": the line keeps its place and takes the spelling of the
// writer. A refused value is replaced in the file as well: the key is present, so the save writes
// the value in force, which is the default, over RetentionDays=1.
INSTANTIATE_TEST_SUITE_P(
    Table, AddedKeys,
    ::testing::Values(
        AddedCase{"AbsentStayAbsent",
                  {},
                  nullptr,
                  kDefaultHistoryEnabled,
                  kDefaultHistoryRetentionDays,
                  true,
                  "",
                  {}},
        AddedCase{"ChangedOnesAreAdded",
                  {},
                  [](Settings& s) {
                    // Two keys in two sections that the file does not have yet. Each section is
                    // added at the end, [Notify] before [Metrics], and [History] does not appear
                    // because its values were not touched.
                    s.NotifyEnabled = false;
                    s.MetricsListen = "127.0.0.1:9469";
                  },
                  kDefaultHistoryEnabled,
                  kDefaultHistoryRetentionDays,
                  false,
                  "127.0.0.1:9469",
                  {"[Notify]", "Enabled=0", "[Metrics]", "Listen=127.0.0.1:9469"}},
        AddedCase{"PresentOnesAreReadAndKept",
                  {"[History]", "enabled=0", "RetentionDays=40"},
                  nullptr,
                  false,
                  40,
                  true,
                  "",
                  {"[History]", "Enabled=0", "RetentionDays=40"}},
        // Fewer than two days would fold results away before they are shown.
        AddedCase{"RefusedRetentionReadsAsTheDefault",
                  {"[History]", "RetentionDays=1"},
                  nullptr,
                  kDefaultHistoryEnabled,
                  kDefaultHistoryRetentionDays,
                  true,
                  "",
                  {"[History]", "RetentionDays=" + std::to_string(kDefaultHistoryRetentionDays)}},
        AddedCase{"PresentSizeIsReadAndKept",
                  {"[History]", "MaxSizeMiB=16"},
                  nullptr,
                  kDefaultHistoryEnabled,
                  kDefaultHistoryRetentionDays,
                  true,
                  "",
                  {"[History]", "MaxSizeMiB=16"},
                  16},
        AddedCase{"ChangedSizeIsAdded",
                  {},
                  [](Settings& s) { s.HistoryMaxSizeMiB = 128; },
                  kDefaultHistoryEnabled,
                  kDefaultHistoryRetentionDays,
                  true,
                  "",
                  {"[History]", "MaxSizeMiB=128"},
                  128},
        // Less than 4 MiB leaves no room for a day of raw results.
        AddedCase{"RefusedSizeReadsAsTheDefault",
                  {"[History]", "MaxSizeMiB=3"},
                  nullptr,
                  kDefaultHistoryEnabled,
                  kDefaultHistoryRetentionDays,
                  true,
                  "",
                  {"[History]", "MaxSizeMiB=" + std::to_string(kDefaultHistoryMaxSizeMiB)}}));

// Checks the exact wording for one value just outside each key's lower limit or further: 0 where 2
// is the least, 3 where 4 is. The upper limit printed is the largest 32-bit signed number.
TEST(AddedKeys, RefusedRetentionIsSaidOnce) {
  const std::pair<const char*, std::string> cases[] = {
      {"RetentionDays=0",
       "Pingard: watchdog.ini: [History] RetentionDays=0 is not allowed (2 to 2147483647); "
       "using " +
           std::to_string(kDefaultHistoryRetentionDays)},
      {"MaxSizeMiB=3",
       "Pingard: watchdog.ini: [History] MaxSizeMiB=3 is not allowed (4 to 2147483647); using " +
           std::to_string(kDefaultHistoryMaxSizeMiB)}};
  for (const auto& [line, warning] : cases) {
    ScopedTempCwd dir;
    WriteFile(dir.File("watchdog.ini"), StartFile() + CrLf({"[History]", line}));
    FakeView view;
    Program program(view);
    std::vector<std::string> warnings;
    program.controller.Warn = [&](const std::string& said) { warnings.push_back(said); };
    ASSERT_EQ(program.controller.FormCreate(), "");
    program.controller.FormDestroy();
    // Stops the test unless there is exactly one warning, because the next line reads the first
    // element and would run past the end of an empty list.
    ASSERT_EQ(warnings.size(), 1u) << line;
    EXPECT_EQ(warnings[0], warning);
  }
}

// ---- each host's check, MinHostsDown and [Degraded] --------------------------------

struct QualityCase {
  // The extra lines are kept apart by where they belong, since a line counts for the header above
  // it. Expectations cover three stages: the warnings at start-up, the settings after "OK", and
  // the keys the file has in the end.
  const char* name;
  std::vector<std::string> constants;                      // more lines of [Constants]
  std::array<std::vector<std::string>, kHostCount> hosts;  // more lines of [HostN]
  std::vector<std::string> tail;                           // sections after the hosts'
  // Null means that "OK" is pressed with the settings as read; what the file then shows is the
  // effect of the save alone.
  void (*change)(Settings&);                               // the dialog's; nullptr: none
  void (*expect)(const Settings&);                         // what is in force after "OK"
  std::vector<std::string> warnings;                       // at start-up, in order
  // The added keys of the host sections, [Constants] and [Degraded] the file
  // has after "OK", as "[Section] Key=value" in the table's order.
  std::vector<std::string> written;
};

void PrintTo(const QualityCase& c, std::ostream* os) {
  *os << c.name;
}

// Puts a case's lines into the sections they are meant for: constants before [ResetHost] begins,
// host lines before the next host's header, and the tail, which brings its own headers, at the
// end. With no extra lines the result is the same text as StartFile().
std::string QualityFile(const QualityCase& c) {
  std::vector<std::string> lines = {"[Constants]", "MaxTimeouts=5", "PingInterval=60000"};
  lines.insert(lines.end(), c.constants.begin(), c.constants.end());
  lines.insert(lines.end(), {"[ResetHost]", "Hostname=127.0.0.5", "ChallengesCount=1",
                             "Challenge1=p", "Answer1=q"});
  for (int n = 1; n <= kHostCount; ++n) {
    const std::string row = std::to_string(n);
    lines.insert(lines.end(),
                 {"[Host" + row + "]", "DisplayName=h" + row, "Hostname=127.0.0." + row,
                  "Timeout=1000", n < kHostCount ? "TimeoutDoReset=1" : "TimeoutDoReset=0"});
    const std::vector<std::string>& more = c.hosts[static_cast<size_t>(n - 1)];
    lines.insert(lines.end(), more.begin(), more.end());
  }
  lines.insert(lines.end(), c.tail.begin(), c.tail.end());
  return CrLf(lines);
}

// The added keys of the host sections and of SettingsGroup::Quality that the file holds.
std::vector<std::string> QualityKeysIn(const std::string& path) {
  // One snapshot serves the whole walk, so all keys are judged against the same state of the file.
  // The result follows the settings table, not the file: all hosts' Check lines come before the
  // first Port line.
  const IniSnapshot snapshot = TIniFile(path).Snapshot();
  std::vector<std::string> found;
  for (const SettingsKey& key : SettingsKeys()) {
    if (key.Origin != KeyOrigin::Added ||
        (key.Group != SettingsGroup::Host && key.Group != SettingsGroup::Quality)) {
      continue;
    }
    const int32_t places = PlaceCount(key);
    for (int32_t row = 0; row < places; ++row) {
      // A key that occurs once has no row, and -1 says so. For a host's key, row 0 stands for
      // [Host1].
      const std::string section = SectionOf(key, key.Places == KeyPlaces::Once ? -1 : row);
      for (const std::string& name : snapshot.ReadKeys(section)) {
        // Compared exactly, unlike the program's own lookup, so the name in the result is the
        // file's spelling. A line left as "check=dns" would not be found; the case that starts
        // with it passes because the save respelled it "Check".
        if (name == key.Name) {
          found.push_back("[" + section + "] " + name + "=" +
                          snapshot.ReadString(section, name, ""));
        }
      }
    }
  }
  return found;
}

class HostsSeen : public IMonitorObserver {
 public:
  // Keeps the latest identities and overwrites the earlier ones, which is enough to compare with
  // the settings in force.
  void HostsChanged(const HostIdentities& identities) override { hosts = identities; }
  HostIdentities hosts;
};

class QualityKeys : public ::testing::TestWithParam<QualityCase> {};

// Follows the checks through everything that uses them: the settings read, the worker that probes,
// the observers and the file. The first two stages come before "OK", the rest after it.
TEST_P(QualityKeys, ReadAtStartUpAndWrittenOnlyWhenPresentOrChanged) {
  const QualityCase& c = GetParam();
  ScopedTempCwd dir;
  const std::string path = dir.File("watchdog.ini");
  const std::string start = QualityFile(c);
  WriteFile(path, start);
  FakeView view;
  Program program(view);
  std::vector<std::string> warnings;
  program.controller.Warn = [&](const std::string& line) { warnings.push_back(line); };
  ASSERT_EQ(program.controller.FormCreate(), "");
  // Start-up reads them and writes none of them.
  EXPECT_EQ(ReadFile(path), start);
  EXPECT_EQ(warnings, c.warnings);

  // The check read is the one each worker probes with, and the one the
  // observers hear of.
  HostsSeen seen;
  // The checks below read seen.hosts before anything has changed, so registering has to report the
  // current hosts at once and not wait for the next change.
  program.controller.AddObserver(seen);
  const Settings read = program.controller.CurrentSettings();
  for (int32_t host = 0; host < kHostCount; ++host) {
    SCOPED_TRACE(host);
    const HostSettings& values = read.Hosts[static_cast<size_t>(host)];
    const CheckTarget target = program.controller.Worker(host)->Check();
    EXPECT_EQ(target.Check, values.Check);
    EXPECT_EQ(target.Address, "127.0.0." + std::to_string(host + 1));
    // Port 0 in the settings means that none was chosen. The worker is given the real number:
    // Port=8443 stays 8443, an absent or refused port becomes kDefaultCheckPort.
    EXPECT_EQ(target.Port, values.Port == 0 ? kDefaultCheckPort : values.Port);
    EXPECT_EQ(target.Query, values.Query);
    EXPECT_EQ(target.Url, values.Url);
    EXPECT_EQ(seen.hosts[static_cast<size_t>(host)].Check, values.Check);
  }

  Settings settings = read;
  if (c.change) c.change(settings);
  program.controller.ApplySettings(settings);
  // Read back from the controller instead of using the local copy, so that the case judges what
  // was put in force.
  const Settings now = program.controller.CurrentSettings();
  c.expect(now);
  for (int32_t host = 0; host < kHostCount; ++host) {
    // The workers and the observers must follow a change made while the program runs, without a
    // new start-up and without registering again.
    EXPECT_EQ(program.controller.Worker(host)->Check().Check,
              now.Hosts[static_cast<size_t>(host)].Check);
    EXPECT_EQ(seen.hosts[static_cast<size_t>(host)].Check,
              now.Hosts[static_cast<size_t>(host)].Check);
  }
  program.controller.FormDestroy();
  // Equality of the whole list also proves absence: an added key that was written without need
  // makes it longer and fails the case.
  EXPECT_EQ(QualityKeysIn(path), c.written);
}

// Shared by the case without any added keys and the one that sets them back through the dialog:
// the values in force must be the same, though the second file keeps its keys.
void ExpectDefaults(const Settings& s) {
  const Settings defaults;
  for (const HostSettings& host : s.Hosts) {
    EXPECT_EQ(host.Check, HostCheck::Icmp);
    EXPECT_EQ(host.Port, 0);
    EXPECT_EQ(host.Query, "");
    EXPECT_EQ(host.Url, "");
  }
  EXPECT_EQ(s.MinHostsDown, 0);
  ExpectDegraded(s.Degraded, DegradedSettings{});  // the defaults, no restart
}

// The expected lists follow the table's order, key by key and then row by row. So [Host4] Check
// stands before [Host1] Port, and [Constants] MinHostsDown after all host keys although its
// section is the first in the file.
INSTANTIATE_TEST_SUITE_P(
    Table, QualityKeys,
    ::testing::Values(
        QualityCase{"AbsentStayAbsent", {}, {}, {}, nullptr, ExpectDefaults, {}, {}},
        QualityCase{"PresentOnesAreReadAndKept",
                    {"MinHostsDown=2"},
                    {{{"Check=TCP", "Port=8443"},
                      {"check=dns", "Query=lab.example"},
                      {"Check=http", "Url=https://127.0.0.3/health"},
                      {"Check=icmp"}}},
                    {"[Degraded]", "Window=10", "LossPercent=35", "RttMs=250", "Reset=1",
                     "ResetAfterSeconds=60"},
                    nullptr,
                    [](const Settings& s) {
                      // The file says "TCP" in capitals. It is read as the same check, and the
                      // save writes it back as "tcp".
                      EXPECT_EQ(s.Hosts[0].Check, HostCheck::Tcp);
                      EXPECT_EQ(s.Hosts[0].Port, 8443);
                      EXPECT_EQ(s.Hosts[1].Check, HostCheck::Dns);
                      EXPECT_EQ(s.Hosts[1].Query, "lab.example");
                      EXPECT_EQ(s.Hosts[2].Check, HostCheck::Http);
                      EXPECT_EQ(s.Hosts[2].Url, "https://127.0.0.3/health");
                      EXPECT_EQ(s.Hosts[3].Check, HostCheck::Icmp);
                      EXPECT_EQ(s.MinHostsDown, 2);
                      ExpectDegraded(s.Degraded, {.Window = 10,
                                                  .LossPercent = 35,
                                                  .RttMs = 250,
                                                  .Reset = true,
                                                  .ResetAfterSeconds = 60});
                    },
                    {},
                    {"[Host1] Check=tcp", "[Host2] Check=dns", "[Host3] Check=http",
                     "[Host4] Check=icmp", "[Host1] Port=8443", "[Host2] Query=lab.example",
                     "[Host3] Url=https://127.0.0.3/health", "[Constants] MinHostsDown=2",
                     "[Degraded] Window=10", "[Degraded] LossPercent=35", "[Degraded] RttMs=250",
                     "[Degraded] Reset=1", "[Degraded] ResetAfterSeconds=60"}},
        QualityCase{"ChangedOnesAreAdded",
                    {},
                    {},
                    {},
                    [](Settings& s) {
                      // Host 4 gets two changed keys and host 2 two others. The expected list
                      // still starts with host 2, because both Check lines come first and rows are
                      // in ascending order within a key.
                      s.Hosts[3].Check = HostCheck::Tcp;
                      s.Hosts[3].Port = 22;
                      s.Hosts[1].Check = HostCheck::Http;
                      s.Hosts[1].Url = "http://127.0.0.2:8080/";
                      s.MinHostsDown = 3;
                      s.Degraded.RttMs = 500;
                    },
                    [](const Settings& s) {
                      EXPECT_EQ(s.Hosts[3].Check, HostCheck::Tcp);
                      EXPECT_EQ(s.Hosts[3].Port, 22);
                      EXPECT_EQ(s.Hosts[1].Check, HostCheck::Http);
                      EXPECT_EQ(s.Hosts[0].Check, HostCheck::Icmp);
                      EXPECT_EQ(s.MinHostsDown, 3);
                      EXPECT_EQ(s.Degraded.RttMs, 500);
                      // Changing RttMs alone does not bring the rest of [Degraded] into the file:
                      // Window stays at its default and is not written.
                      EXPECT_EQ(s.Degraded.Window, kDefaultDegradedWindow);
                    },
                    {},
                    {"[Host2] Check=http", "[Host4] Check=tcp", "[Host4] Port=22",
                     "[Host2] Url=http://127.0.0.2:8080/", "[Constants] MinHostsDown=3",
                     "[Degraded] RttMs=500"}},
        // Back to the defaults through the dialog: the keys the file has stay, at the defaults.
        QualityCase{"PresentOnesSetToTheirDefaultsStay",
                    {"MinHostsDown=1"},
                    {{{"Check=dns"}, {}, {}, {}}},
                    {"[Degraded]", "Reset=1"},
                    [](Settings& s) {
                      // Puts back by hand what the file had changed. Presence decides here, not
                      // the value: the three keys stay and are written as icmp, 0 and 0.
                      s.Hosts[0].Check = HostCheck::Icmp;
                      s.MinHostsDown = 0;
                      s.Degraded.Reset = false;
                    },
                    ExpectDefaults,
                    {},
                    {"[Host1] Check=icmp", "[Constants] MinHostsDown=0", "[Degraded] Reset=0"}},
        QualityCase{
            "RefusedOnesReadAsTheDefaultWithAWarning",
            {"MinHostsDown=5"},
            {{{"Check=ping", "Port=70000"}, {"Url=ftp://127.0.0.2/"}, {"Check=http"}, {}}},
            {"[Degraded]", "Window=2", "LossPercent=0", "RttMs=-1", "ResetAfterSeconds=0"},
            nullptr,
            [](const Settings& s) {
              // Each refused value falls back on its own, so a bad Check does not affect the same
              // host's Port. The warnings come in the order of reading: [Constants] and [Degraded]
              // in the first pass, then the hosts.
              EXPECT_EQ(s.Hosts[0].Check, HostCheck::Icmp);
              EXPECT_EQ(s.Hosts[0].Port, 0);
              EXPECT_EQ(s.Hosts[1].Url, "");
              // Kept although it has no Url. Both values are allowed by themselves, so nothing is
              // replaced; the last warning says that the probes will fail.
              EXPECT_EQ(s.Hosts[2].Check, HostCheck::Http);
              EXPECT_EQ(s.Hosts[2].Url, "");
              EXPECT_EQ(s.MinHostsDown, 0);
              // The defaults these constants stand for appear in the warnings: Window 30,
              // LossPercent 20, RttMs 0 and ResetAfterSeconds 300. The save writes the same
              // numbers over the refused ones.
              EXPECT_EQ(s.Degraded.Window, kDefaultDegradedWindow);
              EXPECT_EQ(s.Degraded.LossPercent, kDefaultDegradedLossPercent);
              EXPECT_EQ(s.Degraded.RttMs, kDefaultDegradedRttMs);
              EXPECT_EQ(s.Degraded.ResetAfterSeconds, kDefaultDegradedResetAfterSeconds);
            },
            {"Pingard: watchdog.ini: [Constants] MinHostsDown=5 is not allowed (0 to 4); using 0",
             "Pingard: watchdog.ini: [Degraded] Window=2 is not allowed (3 to 1000); using 30",
             "Pingard: watchdog.ini: [Degraded] LossPercent=0 is not allowed (1 to 100); using 20",
             "Pingard: watchdog.ini: [Degraded] RttMs=-1 is not allowed (0 to 60000); using 0",
             "Pingard: watchdog.ini: [Degraded] ResetAfterSeconds=0 is not allowed (1 to 86400); "
             "using 300",
             "Pingard: watchdog.ini: [Host1] Check=ping is not allowed (icmp, tcp, dns, http); "
             "using icmp",
             "Pingard: watchdog.ini: [Host1] Port=70000 is not allowed (0 to 65535); using 0",
             "Pingard: watchdog.ini: [Host2] Url=ftp://127.0.0.2/ is not allowed (http:// or "
             "https://); using none",
             "Pingard: watchdog.ini: [Host3] Check=http needs a Url; its probes fail"},
            {"[Host1] Check=icmp", "[Host3] Check=http", "[Host1] Port=0", "[Host2] Url=",
             "[Constants] MinHostsDown=0", "[Degraded] Window=30", "[Degraded] LossPercent=20",
             "[Degraded] RttMs=0", "[Degraded] ResetAfterSeconds=300"}}));

// ---- the restart method and the guard rails ----------------------------------------

struct RestartCase {
  const char* name;
  // Added to the [ResetHost] section of StartFile(), and appended after it.
  std::vector<std::string> resetHostLines;
  // Must begin with a header of its own, or the lines would count for the last host's section.
  std::vector<std::string> fileLines;
  // An empty initialiser here, as for the guard, stands for the defaults, so a case names only the
  // half it is about.
  RestartSettings restart;  // what start-up reads
  ResetGuardSettings guard;
  std::vector<std::string> warnings;
};

void PrintTo(const RestartCase& c, std::ostream* os) {
  *os << c.name;
}

// The values expected for the SSH case, and the change the dialog test makes. Sharing them checks
// that the same settings can be both read and written.
RestartSettings Ssh() {
  RestartSettings r;
  r.Method = ResetMethod::Ssh;
  r.Port = 2222;
  r.User = "root";
  // Contains '=' and quotation marks on purpose. The value starts after the first '=' of its line,
  // and the quotes belong to it; a reader that stripped or split them would fail the comparison.
  r.Password = "p=\"w\"";
  r.Command = "reboot";
  r.HostKey = "SHA256:abc";
  return r;
}

// Takes the method as the program holds it, in capitals: the case writes "get" in the file and
// expects "GET".
RestartSettings Http(const char* method) {
  RestartSettings r;
  r.Method = ResetMethod::Http;
  r.Url = "https://10.0.0.1/reboot";
  r.HttpMethod = method;
  return r;
}

// Takes the four values in the order of the keys in the GuardRails case, so that Guard(0, 3,
// false, 90) can be read beside its lines.
ResetGuardSettings Guard(int32_t holdOff, int32_t perHour, bool grace, int32_t graceSeconds) {
  ResetGuardSettings g;
  g.HoldOffSeconds = holdOff;
  g.MaxPerHour = perHour;
  g.ResumeGrace = grace;
  g.ResumeGraceSeconds = graceSeconds;
  return g;
}

class RestartKeys : public ::testing::TestWithParam<RestartCase> {};

// Unlike the tests above, this one presses no "OK": the file must be the same after start-up and
// shutdown, refused values included. Replacing them in the file is left to a save.
TEST_P(RestartKeys, ReadAtStartUpWithoutWritingAndRefusedValuesSaid) {
  const RestartCase& c = GetParam();
  ScopedTempCwd dir;
  const std::string path = dir.File("watchdog.ini");
  std::string start = StartFile() + (c.fileLines.empty() ? "" : CrLf(c.fileLines));
  if (!c.resetHostLines.empty()) {
    const std::string scriptEnd = "Answer1=q\r\n";
    // Inserted right behind the script's last line, which is still inside [ResetHost]. Appended to
    // the file, the same lines would belong to [Host4] and be ignored as keys of the restart.
    start.insert(start.find(scriptEnd) + scriptEnd.size(), CrLf(c.resetHostLines));
  }
  WriteFile(path, start);
  // One case holds a password. If others could read the file, start-up would add its warning about
  // that, and the list compared below would not match.
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  FakeView view;
  Program program(view);
  std::vector<std::string> warnings;
  program.controller.Warn = [&](const std::string& line) { warnings.push_back(line); };
  ASSERT_EQ(program.controller.FormCreate(), "");
  const Settings now = program.controller.CurrentSettings();
  program.controller.FormDestroy();
  EXPECT_EQ(ReadFile(path), start);
  // Compares texts, number and order, so a case with an empty list also proves that its values
  // were accepted in silence.
  EXPECT_EQ(warnings, c.warnings);
  const RestartSettings& r = now.Restart;
  EXPECT_EQ(r.Method, c.restart.Method);
  EXPECT_EQ(r.Port, c.restart.Port);
  EXPECT_EQ(r.User, c.restart.User);
  EXPECT_EQ(r.Password, c.restart.Password);
  EXPECT_EQ(r.Command, c.restart.Command);
  EXPECT_EQ(r.HostKey, c.restart.HostKey);
  EXPECT_EQ(r.Url, c.restart.Url);
  EXPECT_EQ(r.HttpMethod, c.restart.HttpMethod);
  EXPECT_EQ(now.Guard.HoldOffSeconds, c.guard.HoldOffSeconds);
  EXPECT_EQ(now.Guard.MaxPerHour, c.guard.MaxPerHour);
  EXPECT_EQ(now.Guard.ResumeGrace, c.guard.ResumeGrace);
  EXPECT_EQ(now.Guard.ResumeGraceSeconds, c.guard.ResumeGraceSeconds);
}

// Zero is a valid HoldOffSeconds and -5 is not, since the range starts at 0. A refused choice
// falls back on the first name in its list: telnet for Method, POST for HttpMethod.
INSTANTIATE_TEST_SUITE_P(
    Table, RestartKeys,
    ::testing::Values(
        RestartCase{"NoneMeansTelnetAndTheDefaults", {}, {}, {}, {}, {}},
        RestartCase{"SshInAnyCase",
                    {"method=SSH", "Port=2222", "User=root", "Password=p=\"w\"", "Command=reboot",
                     "HostKey=SHA256:abc"},
                    {},
                    Ssh(),
                    {},
                    {}},
        RestartCase{"HttpMethodInLowerCase",
                    {"Method=http", "Url=https://10.0.0.1/reboot", "HttpMethod=get"},
                    {},
                    Http("GET"),
                    {},
                    {}},
        RestartCase{"GuardRails",
                    {},
                    {"[ResetGuard]", "HoldOffSeconds=0", "MaxPerHour=3", "ResumeGrace=0",
                     "ResumeGraceSeconds=90"},
                    {},
                    Guard(0, 3, false, 90),
                    {}},
        RestartCase{"RefusedValuesReadAsTheDefaults",
                    {"Method=rsh", "Port=70000", "HttpMethod=PUT"},
                    {"[ResetGuard]", "HoldOffSeconds=-5"},
                    {},
                    {},
                    {"Pingard: watchdog.ini: [ResetHost] Method=rsh is not allowed (telnet, ssh, "
                     "http, command); using telnet",
                     "Pingard: watchdog.ini: [ResetHost] Port=70000 is not allowed (0 to 65535); "
                     "using 0",
                     "Pingard: watchdog.ini: [ResetHost] HttpMethod=PUT is not allowed (POST, "
                     "GET); using POST",
                     "Pingard: watchdog.ini: [ResetGuard] HoldOffSeconds=-5 is not allowed (0 to "
                     "2147483647); using 60"}}));

TEST(RestartKeys, APasswordInAFileOthersCanReadIsSaid) {
  ScopedTempCwd dir;
  const std::string path = dir.File("watchdog.ini");
  std::string start = StartFile();
  // Placed in front of "ChallengesCount", which keeps the line inside [ResetHost]; in another
  // section it would not be the device's password.
  start.insert(start.find("ChallengesCount"), CrLf({"Password=x"}));
  WriteFile(path, start);
  // The mode is set explicitly, so the result does not depend on the umask of whoever runs the
  // test. 0644 lets the group and everyone else read the file.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  FakeView view;
  Program program(view);
  std::vector<std::string> warnings;
  program.controller.Warn = [&](const std::string& line) { warnings.push_back(line); };
  ASSERT_EQ(program.controller.FormCreate(), "");
  program.controller.FormDestroy();
  EXPECT_EQ(warnings, std::vector<std::string>{
                          "Pingard: warning: other users may read watchdog.ini, which holds the "
                          "device's password; make it readable by you alone (chmod 600 "
                          "watchdog.ini)"});
}

TEST(RestartKeys, DialogWritesChangedOnesAndTheScriptOnlyWhenChanged) {
  ScopedTempCwd dir;
  const std::string path = dir.File("watchdog.ini");
  WriteFile(path, StartFile());
  FakeView view;
  Program program(view);
  ASSERT_EQ(program.controller.FormCreate(), "");

  // Nothing changed: no key is added, the script is not rewritten (the
  // dialog's own keys are, with the values they had).
  std::string unchanged = StartFile();
  for (int n = 1; n <= kHostCount; ++n) {
    const std::string line = "Hostname=127.0.0." + std::to_string(n);
    // Replaces the 8 characters of "Hostname" by the dialog's spelling, which has the same length.
    // The search includes the address, so the reset host's line, ending in 5, keeps "Hostname":
    // the dialog spells that key the same way as start-up.
    unchanged.replace(unchanged.find(line), 8, "HostName");
  }
  program.controller.ApplySettings(program.controller.CurrentSettings());
  EXPECT_EQ(ReadFile(path), unchanged);

  Settings next = program.controller.CurrentSettings();
  // Replaces all restart settings at once. Of these, the ones at their defaults, such as Url and
  // HttpMethod, must still not reach the file.
  next.Restart = Ssh();
  next.Guard.MaxPerHour = 4;
  // Two steps in place of one, so the save has to raise the count, overwrite the first pair and
  // add a second. Challenges and answers belong together by index and must have the same length.
  next.Challenges = {"login:", "#"};
  next.Answers = {"admin", "reboot"};
  program.controller.ApplySettings(next);
  const Settings now = program.controller.CurrentSettings();
  program.controller.FormDestroy();
  EXPECT_EQ(now.Challenges, next.Challenges);
  EXPECT_EQ(now.Restart.User, "root");
  EXPECT_EQ(now.Guard.MaxPerHour, 4);

  const std::string bytes = ReadFile(path);
  // Checked as one unbroken block: the second pair stands right after the first, and the new keys
  // follow the script in the order of the table, all before the next section's header.
  const std::string resetHost =
      CrLf({"[ResetHost]", "Hostname=127.0.0.5", "ChallengesCount=2",
            "Challenge1=login:", "Answer1=admin", "Challenge2=#", "Answer2=reboot", "Method=ssh",
            "Port=2222", "User=root", "Password=p=\"w\"", "Command=reboot", "HostKey=SHA256:abc"});
  EXPECT_NE(bytes.find(resetHost), std::string::npos) << bytes;
  // Compares just as many bytes as the expected lines have, counted from the end. MaxPerHour is
  // the one guard value that was changed, so it is the only key in the new section.
  EXPECT_EQ(bytes.substr(bytes.size() - CrLf({"[ResetGuard]", "MaxPerHour=4"}).size()),
            CrLf({"[ResetGuard]", "MaxPerHour=4"}));
}

TEST(RestartKeys, OneSessionsReadingWritesNothingAndPlaysTheDefaultScript) {
  ScopedTempCwd dir;
  const std::string path = dir.File("watchdog.ini");
  // There is no script, and MaxPerHour is not a number. Neither may lead to a write here, while
  // start-up would have added the original keys to such a file.
  const std::string file = CrLf({"[ResetHost]", "Hostname=127.0.0.7", "Method=command",
                                 "Command=plug 'off on'", "[ResetGuard]", "MaxPerHour=x"});
  WriteFile(path, file);
  std::vector<std::string> warnings;
  const Settings read =
      ReadResetSettings(TIniFile(path), [&](const std::string& line) { warnings.push_back(line); });
  EXPECT_EQ(ReadFile(path), file);
  // A text that is no number draws no warning; that is kept for numbers outside their range.
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(read.ResetHostName, "127.0.0.7");
  EXPECT_EQ(read.Restart.Method, ResetMethod::Command);
  EXPECT_EQ(read.Restart.Command, "plug 'off on'");
  // The default script is supplied in memory alone: the file was compared before and still has no
  // ChallengesCount.
  EXPECT_EQ(read.Challenges, (std::vector<std::string>{"password:", "Command>", "(y/n)?"}));

  TIniFile ini(path);
  // Storing a learnt key touches that key and nothing else. It lands at the end of [ResetHost],
  // not of the file, and even the unusable MaxPerHour line stays as it was.
  WriteResetHostKey(ini, "SHA256:learnt");
  EXPECT_EQ(ReadFile(path),
            CrLf({"[ResetHost]", "Hostname=127.0.0.7", "Method=command", "Command=plug 'off on'",
                  "HostKey=SHA256:learnt", "[ResetGuard]", "MaxPerHour=x"}));
}

// ---- every row of the settings table ---------------------------------------------
//
// Walks SettingsKeys(), so a key added as a row is tested here by adding it.

template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Lets Overloaded{...} take its types from the lambdas given. std::visit then calls the one that
// fits the key's kind, and a kind without a lambda does not compile, so a new kind of key has to
// be handled in each visit below.
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

// Ignores case, as the file's own lookup does. The form of std::equal with both ends also compares
// the lengths, so "Host" does not match "HostKey". The casts are needed because tolower is
// undefined for a negative char.
bool SameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// Each place of a key: every host's or step's row for a key of the host or
// step sections, else -1.
std::vector<int32_t> PlacesOf(const SettingsKey& key) {
  if (key.Places == KeyPlaces::Once) return {-1};
  std::vector<int32_t> rows;
  for (int32_t row = 0; row < PlaceCount(key); ++row) rows.push_back(row);
  return rows;
}

// Turns the -1 of a key without rows into index 0, since the fields and the per-row defaults are
// indexed even for a key with a single place.
size_t RowOf(int32_t host) {
  return host < 0 ? 0 : static_cast<size_t>(host);
}

// Has the same form as the program's warnings, for example "[Host1] Port", so it serves both as a
// label for failures and as part of the expected texts.
std::string Place(const SettingsKey& key, int32_t host) {
  return "[" + SectionOf(key, host) + "] " + key.Name;
}

// Start-up's two passes over the file, as the controller makes them.
Settings StartUp(const std::string& path, std::vector<std::string>* warnings = nullptr) {
  // More than a read: as in the real start-up, original keys are written back to the file. A test
  // that compares bytes has to take its copy after this call, not before.
  TIniFile ini(path);
  Settings settings;
  const SettingsWarning warn = [&](const std::string& line) {
    // Callers that are not interested in warnings pass nothing, and the lines are dropped.
    if (warnings) warnings->push_back(line);
  };
  ReadStartupSettings(
      ini, LoopbackDefaults(), settings, [](SettingsGroup, int32_t) {}, warn);
  // The hosts come second, as their reading builds on the settings filled by the first pass; this
  // also puts their warnings after those of the general sections.
  for (int32_t host = 0; host < kHostCount; ++host) {
    ReadStartupHost(ini, LoopbackDefaults(), host, settings, warn);
  }
  return settings;
}

// Passes the same settings as the wanted ones and the ones in force, so the two do not differ. An
// added key is still written when its value is not the default, which the round-trip test below
// depends on. To test a change against what is in force, call WriteDialogSettings directly with
// both.
void DialogSave(const std::string& path, const Settings& settings) {
  TIniFile ini(path);
  WriteDialogSettings(ini, settings, settings, [](SettingsGroup, int32_t) {});
}

// The key's value in settings, as text to compare.
std::string ValueText(const SettingsKey& key, int32_t host, const Settings& settings) {
  // Gives keys of all kinds one form that can be compared: numbers in decimal, flags as 1 or 0,
  // texts as they are and choices by name. These are also the forms the file uses, so the result
  // can be written as a value.
  const size_t row = RowOf(host);
  return std::visit(
      Overloaded{
          [&](const NumberKey& n) { return std::to_string(n.Field.In(settings, row)); },
          [&](const FlagKey& f) { return std::string(f.Field.In(settings, row) ? "1" : "0"); },
          [&](const TextKey& t) { return t.Field.In(settings, row); },
          [&](const ChoiceKey& c) { return c.Get(settings, row); },
      },
      key.Value);
}

// Puts a value other than the row's default into settings, and returns the
// text the file should hold for it.
std::string SetOtherThanDefault(const SettingsKey& key, int32_t host, Settings& settings) {
  const size_t row = RowOf(host);
  return std::visit(Overloaded{
                        [&](const NumberKey& n) {
                          // One above the default, or one below when the default is already the
                          // greatest value allowed. This stays in range and cannot overflow: a
                          // default of 20 with a limit of 100 gives 21, a default of 100 would
                          // give 99.
                          const int32_t value = n.Default < n.Most ? n.Default + 1 : n.Default - 1;
                          n.Field.Of(settings, row) = value;
                          return std::to_string(value);
                        },
                        [&](const FlagKey& f) {
                          // The text returned is the opposite of the default, just as the value
                          // is: a flag that defaults to true is set to false and expected as "0".
                          f.Field.Of(settings, row) = !f.Default[row];
                          return std::string(f.Default[row] ? "0" : "1");
                        },
                        [&](const TextKey& t) {
                          // Bytes beyond ASCII, spaces and '=' are kept as they are;
                          // a text of a form gets one of that form (quiet hours or a URL).
                          std::string text = "k=v \xC4\x9B\xC5\xA1 " + std::to_string(row);
                          // The form is found by trying: the quiet hours first, and the URL if the
                          // key refuses them. A further form of text would need its own attempt
                          // here, or the value would be refused on reading.
                          if (t.Allowed != nullptr) {
                            // The row becomes the last digit of the minutes, so row 2 gives
                            // 12:02-12:15. The spaces round the comma are kept in the file as they
                            // are.
                            text = "22:00-06:30 , 12:0" + std::to_string(row) + "-12:15";
                            if (!t.Allowed(text)) {
                              // The scheme is in capitals to show that it is accepted in any case
                              // and saved as it was given.
                              text = "HTTPS://127.0.0." + std::to_string(row + 1) + "/a?b=c";
                            }
                          }
                          t.Field.Of(settings, row) = text;
                          return text;
                        },
                        [&](const ChoiceKey& c) {
                          // The last choice differs from the default as long as there are two or
                          // more: the default is the first one, or empty for an optional key.
                          c.Set(settings, row, c.Choices.size() - 1);
                          return std::string(c.Choices.back());
                        },
                    },
                    key.Value);
}

// A file holding only what start-up writes itself, readable by its owner alone.
std::string EmptyFile(const ScopedTempCwd& dir) {
  const std::string path = dir.File("watchdog.ini");
  WriteFile(path, "");
  chmod(path.c_str(), 0600);
  return path;
}

// Two rows for one place would overwrite each other's line in the file. Names are compared without
// regard to case, because the file would treat such names as one key.
TEST(SettingsTable, EveryKeyNamesItsOwnPlace) {
  const auto keys = SettingsKeys();
  for (size_t i = 0; i < keys.size(); ++i) {
    for (size_t j = i + 1; j < keys.size(); ++j) {
      const bool same =
          SectionOf(keys[i], 0) == SectionOf(keys[j], 0) && SameName(keys[i].Name, keys[j].Name);
      EXPECT_FALSE(same) << Place(keys[i], 0) << " is in the table twice";
    }
    // A separate name for the dialog may differ in case alone, as "HostName" does from "Hostname".
    // Any other difference would make the dialog write a second key beside the one start-up reads.
    if (keys[i].DialogName != nullptr) {
      EXPECT_TRUE(SameName(keys[i].Name, keys[i].DialogName)) << Place(keys[i], 0);
    }
    // The first and the last choice are used without a check in the helpers and tests here, and
    // taking either from an empty list is undefined.
    if (const auto* choice = std::get_if<ChoiceKey>(&keys[i].Value)) {
      EXPECT_FALSE(choice->Choices.empty()) << Place(keys[i], 0);
    }
  }
}

// Changes one key at a time and sends it through a save and a new start-up. It checks the text in
// the file, the value read back, and that no other key moved with it.
TEST(SettingsTable, EveryKeyReadsBackWhatTheDialogSaved) {
  for (const SettingsKey& key : SettingsKeys()) {
    for (const int32_t host : PlacesOf(key)) {
      SCOPED_TRACE(Place(key, host));
      // A new directory for each place, so that a value left by the previous key cannot hide or
      // cause a difference.
      ScopedTempCwd dir;
      const std::string path = EmptyFile(dir);
      const Settings before = StartUp(path);
      Settings settings = before;
      const std::string text = SetOtherThanDefault(key, host, settings);
      DialogSave(path, settings);
      // Reads the file directly, so a save and a start-up that share the same mistake cannot
      // cancel each other out. The fallback "(none)" tells an absent key from one with an empty
      // value.
      EXPECT_EQ(TIniFile(path).ReadString(SectionOf(key, host), key.Name, "(none)"), text);
      std::vector<std::string> warnings;
      const Settings back = StartUp(path, &warnings);
      EXPECT_EQ(ValueText(key, host, back), ValueText(key, host, settings));
      EXPECT_EQ(warnings, std::vector<std::string>{});
      // No other key holds the same member.
      for (const SettingsKey& other : SettingsKeys()) {
        for (const int32_t otherHost : PlacesOf(other)) {
          // Tells the key under test from the others by its address, which works because each call
          // of SettingsKeys() gives the same table and not a copy. The same key in another row
          // still counts as another.
          if (&other == &key && otherHost == host) continue;
          // Compared with the state before the change. Two rows of the table bound to the same
          // member of Settings would show up here, as the second would change along with the
          // first.
          EXPECT_EQ(ValueText(other, otherHost, back), ValueText(other, otherHost, before))
              << Place(other, otherHost) << " changed with it";
        }
      }
    }
  }
}

// A file without the key: start-up reads the row's default and writes an
// original key back; an added key reads as Settings' own default, so the
// dialog's save leaves it out, and keeps it once the file has it.
TEST(SettingsTable, AKeyTheFileLacksReadsAsItsDefault) {
  ScopedTempCwd dir;
  const std::string path = EmptyFile(dir);
  const Settings read = StartUp(path);
  DialogSave(path, read);
  const Settings defaults;
  for (const SettingsKey& key : SettingsKeys()) {
    for (const int32_t host : PlacesOf(key)) {
      SCOPED_TRACE(Place(key, host));
      const std::vector<std::string> present =
          TIniFile(path).Snapshot().ReadKeys(SectionOf(key, host));
      // Any case will do, as the dialog may have respelled the key.
      const bool inFile = std::any_of(present.begin(), present.end(),
                                      [&](const std::string& k) { return SameName(k, key.Name); });
      EXPECT_EQ(inFile, key.Origin == KeyOrigin::Original);
      if (key.Origin == KeyOrigin::Added) {
        EXPECT_EQ(ValueText(key, host, read), ValueText(key, host, defaults));
      }
      const size_t row = RowOf(host);
      std::visit(Overloaded{
                     [&](const NumberKey& n) { EXPECT_EQ(n.Field.In(read, row), n.Default); },
                     [&](const FlagKey& f) { EXPECT_EQ(f.Field.In(read, row), f.Default[row]); },
                     [&](const TextKey& t) {
                       const std::string& value = t.Field.In(read, row);
                       // The default of these keys comes from the edition and not from the table:
                       // a member of the defaults, picked by pointer and indexed by row.
                       if (t.EditionDefault != nullptr) {
                         EXPECT_EQ(value, (LoopbackDefaults().*t.EditionDefault)[row]);
                       } else if (host < 0 || value != LoopbackDefaults().HostAddresses[row]) {
                         // (An empty address is the edition's: ReadStartupHost.)
                         EXPECT_EQ(value, t.Default);
                       }
                     },
                     [&](const ChoiceKey& c) {
                       // An optional choice that is absent stays empty, meaning that its section
                       // is not used; any other falls back on the first name in its list.
                       EXPECT_EQ(c.Get(read, row), c.Optional ? "" : c.Choices.front());
                     },
                 },
                 key.Value);
    }
  }

  // Present at their defaults, the added keys stay.
  {
    // The block closes the file object before the bytes are read. Each added key is now present at
    // its default, the opposite of the file in the first half of the test.
    TIniFile ini(path);
    for (const SettingsKey& key : SettingsKeys()) {
      if (key.Origin != KeyOrigin::Added) continue;
      for (const int32_t host : PlacesOf(key)) {
        ini.WriteString(SectionOf(key, host), key.Name, ValueText(key, host, defaults));
      }
    }
  }
  // Taken after the keys were put in, so equality below means that a start-up and a save neither
  // drop a key for being at its default nor respell or move a line.
  const std::string before = ReadFile(path);
  DialogSave(path, StartUp(path));
  EXPECT_EQ(ReadFile(path), before);
}

TEST(SettingsTable, ARefusedValueReadsAsTheDefaultWithItsWarning) {
  struct Case {
    std::string text;     // in the file
    std::string warning;  // empty: read as the default silently
  };
  for (const SettingsKey& key : SettingsKeys()) {
    for (const int32_t host : PlacesOf(key)) {
      // The start of each expected warning, up to the '='; the value and the explanation are added
      // per case.
      const std::string prefix = "Pingard: watchdog.ini: " + Place(key, host) + "=";
      std::vector<Case> cases;
      std::visit(
          Overloaded{
              [&](const NumberKey& n) {
                const std::string allowed = " is not allowed (" + std::to_string(n.Least) + " to " +
                                            std::to_string(n.Most) + "); using " +
                                            std::to_string(n.Default);
                cases.push_back({"abc", ""});
                // A limit at the end of the 32-bit range has no neighbour to try. The step past
                // the limit is taken in 64 bits so that it cannot overflow: a range of 0 to 65535
                // gives the texts -1 and 65536.
                if (n.Least > std::numeric_limits<int32_t>::min()) {
                  const std::string below = std::to_string(int64_t{n.Least} - 1);
                  cases.push_back({below, prefix + below + allowed});
                }
                if (n.Most < std::numeric_limits<int32_t>::max()) {
                  const std::string above = std::to_string(int64_t{n.Most} + 1);
                  cases.push_back({above, prefix + above + allowed});
                }
              },
              [&](const FlagKey&) {
                // A flag that cannot be read gives its default without a warning, like a number
                // that is no number.
                cases.push_back({"yes", ""});
              },
              [&](const TextKey& t) {
                if (t.Allowed == nullptr) return;
                // Each text has to be refused by both forms, since the list is tried on every key
                // that has one. Among them are an hour past 23, a span that ends where it starts,
                // hours without minutes, another scheme, no scheme, and a single slash.
                for (const char* text : {"22:00", "25:00-06:00", "22:00-22:00", "8-9", "a,b",
                                         "ftp://127.0.0.1/", "127.0.0.1/", "http:/127.0.0.1"}) {
                  cases.push_back(
                      {text, prefix + text + " is not allowed (" + t.Form + "); using none"});
                }
              },
              [&](const ChoiceKey& c) {
                // Joined in the order of the table, as the program does: "telnet, ssh, http,
                // command".
                std::string list;
                for (const char* name : c.Choices)
                  list += (list.empty() ? "" : ", ") + std::string(name);
                // A refused optional choice has no default to fall back on, so the warning says
                // that its section is left out instead.
                const std::string refused = c.Optional
                                                ? "[" + SectionOf(key, host) + "] is not used"
                                                : "using " + std::string(c.Choices.front());
                // For a key kept in capitals the warning shows the value after it was raised, so
                // "nonsense" is reported as "NONSENSE".
                cases.push_back({"nonsense", prefix + (c.UpperCase ? "NONSENSE" : "nonsense") +
                                                 " is not allowed (" + list + "); " + refused});
                // An optional choice may be left empty, without a word.
                if (c.Optional) cases.push_back({"", ""});
              },
          },
          key.Value);
      for (const Case& c : cases) {
        SCOPED_TRACE(Place(key, host) + "=" + c.text);
        ScopedTempCwd dir;
        const std::string path = EmptyFile(dir);
        // This first start-up gives the values to compare with, and also fills the file, so that
        // the second one finds the refused text as the one thing out of order.
        const Settings defaults = StartUp(path);
        TIniFile(path).WriteString(SectionOf(key, host), key.Name, c.text);
        std::vector<std::string> warnings;
        const Settings read = StartUp(path, &warnings);
        EXPECT_EQ(ValueText(key, host, read), ValueText(key, host, defaults));
        // An empty text stands for no warning at all, not for an empty one.
        EXPECT_EQ(warnings, c.warning.empty() ? std::vector<std::string>{}
                                              : std::vector<std::string>{c.warning});
      }
    }
  }
}

// A choice is matched without regard to case.
TEST(SettingsTable, AChoiceInAnotherCaseIsThatChoice) {
  for (const SettingsKey& key : SettingsKeys()) {
    const auto* choice = std::get_if<ChoiceKey>(&key.Value);
    if (choice == nullptr) continue;
    for (const int32_t host : PlacesOf(key)) {
      SCOPED_TRACE(Place(key, host));
      // The last choice and not the first: if the match failed, the default would be read, and for
      // the first choice that would look like success.
      std::string text = choice->Choices.back();
      // Swaps the case of each letter, so "command" becomes "COMMAND" and "GET" becomes "get".
      // Whichever case the table uses, the text in the file is in the other.
      for (char& c : text)
        c = static_cast<char>(std::islower(static_cast<unsigned char>(c))
                                  ? std::toupper(static_cast<unsigned char>(c))
                                  : std::tolower(static_cast<unsigned char>(c)));
      ScopedTempCwd dir;
      const std::string path = EmptyFile(dir);
      StartUp(path);
      TIniFile(path).WriteString(SectionOf(key, host), key.Name, text);
      std::vector<std::string> warnings;
      // The value comes back in the table's spelling, not the file's, so the rest of the program
      // can compare it exactly.
      EXPECT_EQ(choice->Get(StartUp(path, &warnings), RowOf(host)), choice->Choices.back());
      EXPECT_EQ(warnings, std::vector<std::string>{});
    }
  }
}

// ---- the further steps of the ladder ---------------------------------------------

std::string LadderFile() {
  // Three steps with different gaps. Step 1 has no script and no password, step 2 has a password
  // but neither host nor script, and step 3 has a script of its own, so a value that slipped from
  // one step to another would show.
  return CrLf({"[ResetHost]", "Hostname=127.0.0.5", "Method=ssh", "Command=reboot", "[ResetStep2]",
               "Method=http", "Url=http://127.0.0.6/cycle", "Password=plug", "[ResetStep3]",
               "Hostname=127.0.0.7", "Method=telnet", "ChallengesCount=1", "Challenge1=modem>",
               "Answer1=cycle usb"});
}

TEST(ResetSteps, ReadAtStartUpAndForOneSessionWithoutWritingThem) {
  ScopedTempCwd dir;
  const std::string path = dir.File("watchdog.ini");
  WriteFile(path, LadderFile());
  chmod(path.c_str(), 0600);
  std::vector<std::string> warnings;
  const Settings started = StartUp(path, &warnings);
  // Taken after start-up, which adds the original keys, and before the reading for one session,
  // which must not write at all.
  const std::string written = ReadFile(path);
  const Settings once =
      ReadResetSettings(TIniFile(path), [&](const std::string& line) { warnings.push_back(line); });
  EXPECT_EQ(ReadFile(path), written);
  EXPECT_EQ(warnings, std::vector<std::string>{});
  // Start-up writes back the original keys only: the steps' sections are as they were.
  EXPECT_NE(written.find(CrLf({"[ResetStep2]", "Method=http", "Url=http://127.0.0.6/cycle",
                               "Password=plug", "[ResetStep3]"})),
            std::string::npos)
      << written;

  // The two ways of reading have separate code paths into the same settings, so the same
  // expectations are applied to both.
  for (const Settings* read : {&started, &once}) {
    EXPECT_EQ(ResetLadder(*read), (std::vector<int32_t>{1, 2, 3}));
    // ResetStep takes the step's number, where 1 is [ResetHost] and 2 is [ResetStep2].
    const ResetStepSettings second = ResetStep(*read, 2);
    EXPECT_EQ(second.Restart.Method, ResetMethod::Http);
    EXPECT_EQ(second.Restart.Url, "http://127.0.0.6/cycle");
    EXPECT_EQ(second.Restart.Password, "plug");
    // A step without a script plays the default one.
    EXPECT_EQ(second.Challenges, (std::vector<std::string>{"password:", "Command>", "(y/n)?"}));
    const ResetStepSettings third = ResetStep(*read, 3);
    EXPECT_EQ(third.HostName, "127.0.0.7");
    EXPECT_EQ(third.Restart.Method, ResetMethod::Telnet);
    EXPECT_EQ(third.Challenges, std::vector<std::string>{"modem>"});
    EXPECT_EQ(third.Answers, std::vector<std::string>{"cycle usb"});
    // Step 1's keys stay step 1's.
    EXPECT_EQ(read->Restart.Method, ResetMethod::Ssh);
    // Step 2 has the password "plug". Step 1 has none and must not inherit it.
    EXPECT_EQ(read->Restart.Password, "");
  }
}

TEST(ResetSteps, TheLadderIsTheStepsThatNameAMethod) {
  struct Case {
    const char* name;
    std::vector<std::string> file;
    std::vector<int32_t> ladder;
    std::vector<std::string> warnings;
  };
  // No case has a [ResetHost] section, yet step 1 is on each ladder: it does not have to name a
  // method, the further steps do. The numbers keep their gaps, so leaving out step 2 gives 1 and
  // 3. An empty method is left out in silence, an unknown one with a warning.
  const std::vector<Case> cases = {
      {"none", {"[ResetStep2]", "Url=http://127.0.0.6/"}, {1}, {}},
      {"an empty method",
       {"[ResetStep2]", "Method=", "[ResetStep3]", "Method=command"},
       {1, 3},
       {}},
      {"only the second", {"[ResetStep2]", "Method=command"}, {1, 2}, {}},
      {"a method there is not",
       {"[ResetStep2]", "Method=rsh", "[ResetStep3]", "Method=ssh"},
       {1, 3},
       {"Pingard: watchdog.ini: [ResetStep2] Method=rsh is not allowed (telnet, ssh, http, "
        "command); [ResetStep2] is not used"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempCwd dir;
    const std::string path = dir.File("watchdog.ini");
    WriteFile(path, CrLf(c.file));
    chmod(path.c_str(), 0600);
    std::vector<std::string> warnings;
    EXPECT_EQ(ResetLadder(StartUp(path, &warnings)), c.ladder);
    EXPECT_EQ(warnings, c.warnings);
  }
}

TEST(ResetSteps, DialogWritesAStepOnlyWhenItHasOneOrChangedIt) {
  ScopedTempCwd dir;
  const std::string path = dir.File("watchdog.ini");
  WriteFile(path, LadderFile());
  chmod(path.c_str(), 0600);
  const Settings inForce = StartUp(path);

  // Unchanged: the steps' sections stay byte for byte, and a step without a
  // script gets none.
  const std::string steps = LadderFile().substr(LadderFile().find("[ResetStep2]"));
  DialogSave(path, inForce);
  EXPECT_NE(ReadFile(path).find(steps), std::string::npos) << ReadFile(path);
  const std::string before = ReadFile(path);
  // Saved twice on purpose: the first save may still complete or respell the other sections, the
  // second must find nothing left to do.
  DialogSave(path, inForce);
  EXPECT_EQ(ReadFile(path), before);

  // Step 2 left out, step 3's script changed: step 2 keeps its keys but
  // names no method; step 3's script is written in its own section.
  Settings changed = inForce;
  // The list starts with step 2, so index 0 is [ResetStep2] and index 1 is [ResetStep3].
  changed.Steps[0].Enabled = false;
  changed.Steps[1].Challenges = {"modem>", "sure?"};
  changed.Steps[1].Answers = {"cycle usb", "y"};
  {
    TIniFile ini(path);
    // Here the settings in force are passed as they really are. The changed script is recognised
    // by comparing the two, which DialogSave, with one value for both, could not show.
    WriteDialogSettings(ini, changed, inForce, [](SettingsGroup, int32_t) {});
  }
  const std::string bytes = ReadFile(path);
  // "Method=" stays in its line with an empty value, and the Url and password behind it survive,
  // so the step can be switched on again without entering them anew.
  EXPECT_NE(
      bytes.find(CrLf({"[ResetStep2]", "Method=", "Url=http://127.0.0.6/cycle", "Password=plug",
                       "[ResetStep3]", "Hostname=127.0.0.7", "Method=telnet", "ChallengesCount=2",
                       "Challenge1=modem>", "Answer1=cycle usb", "Challenge2=sure?", "Answer2=y"})),
      std::string::npos)
      << bytes;
  const Settings back = StartUp(path);
  EXPECT_EQ(ResetLadder(back), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(back.Steps[1].Challenges, changed.Steps[1].Challenges);
  EXPECT_EQ(bytes.find("[ResetHost]\r\nChallengesCount"), std::string::npos);

  // A step added in the dialog: its method is written even when it is telnet,
  // the default, since without it the step is not on the ladder.
  ScopedTempCwd other;
  const std::string fresh = EmptyFile(other);
  Settings added = StartUp(fresh);
  // Sets no method, so the step has the default, telnet. An added key at its default is otherwise
  // left out of the file.
  added.Steps[0].Enabled = true;
  added.Steps[0].HostName = "127.0.0.8";
  DialogSave(fresh, added);
  EXPECT_NE(ReadFile(fresh).find(CrLf({"[ResetStep2]", "Hostname=127.0.0.8", "Method=telnet"})),
            std::string::npos)
      << ReadFile(fresh);
  EXPECT_EQ(ResetLadder(StartUp(fresh)), (std::vector<int32_t>{1, 2}));
}

TEST(ResetSteps, AStepsLearntKeyGoesIntoItsOwnSection) {
  ScopedTempCwd dir;
  const std::string path = dir.File("watchdog.ini");
  WriteFile(path,
            CrLf({"[ResetHost]", "Method=ssh", "[ResetStep3]", "Method=ssh", "Password=secret"}));
  {
    TIniFile ini(path);
    // Step 3 goes first to show that the order of the calls does not matter: each key is put at
    // the end of its own section.
    WriteResetHostKey(ini, "SHA256:third", 3);
    WriteResetHostKey(ini, "SHA256:first", 1);
  }
  EXPECT_EQ(ReadFile(path),
            CrLf({"[ResetHost]", "Method=ssh", "HostKey=SHA256:first", "[ResetStep3]", "Method=ssh",
                  "Password=secret", "HostKey=SHA256:third"}));
  // Index 1 is step 3. The empty function in place of a warning handler is allowed here.
  EXPECT_EQ(ReadResetSettings(TIniFile(path), {}).Steps[1].Restart.HostKey, "SHA256:third");
}

TEST(ResetSteps, AStepsPasswordInAFileOthersCanReadIsSaid) {
  ScopedTempCwd dir;
  const std::string path = dir.File("watchdog.ini");
  WriteFile(path,
            CrLf({"[ResetHost]", "Method=ssh", "[ResetStep3]", "Method=ssh", "Password=secret"}));
  // Only step 3 holds a password: a file others can read is still said.
  chmod(path.c_str(), 0644);
  const Settings read = ReadResetSettings(TIniFile(path), {});
  // The settings say whether there is a password at all, and the file says who may read it; both
  // are needed for the warning.
  EXPECT_NE(PasswordExposureWarning(TIniFile(path), read), "");
  chmod(path.c_str(), 0600);
  // The settings are not read again. The mode alone has changed, and it is looked up at the time
  // of the call.
  EXPECT_EQ(PasswordExposureWarning(TIniFile(path), read), "");
}

}  // namespace
}  // namespace pingard
