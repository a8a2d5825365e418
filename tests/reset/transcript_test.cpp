// comm.log on a real file system: records, masking, deletion, lost records.
#include "reset/transcript.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/reset/reset_test_support.h"

namespace pingard {
namespace {

using resettest::FileExists;
using resettest::FileMode;
using resettest::ReadFile;
using resettest::Records;
using resettest::ScopedWorkingDir;
using resettest::WriteFile;

// The path is worked out on each call, not remembered from an earlier one. While the second
// directory is current, the record lands there, and the last check proves that nothing was left
// behind in the first.
TEST(Transcript, LivesInTheCurrentDirectoryAtTheMomentOfUse) {
  ScopedWorkingDir first;
  EXPECT_EQ(TranscriptPath(), first.Path() + "/comm.log");
  {
    ScopedWorkingDir second;
    WriteTranscript("here");
    EXPECT_EQ(ReadFile(second.File("comm.log")), "here\r\n");
  }
  EXPECT_FALSE(FileExists(first.File("comm.log")));
}

TEST(Transcript, EachRecordIsAppendedWithCrLf) {
  ScopedWorkingDir dir;
  // A received text with line ends of its own spans several lines of the file.
  const std::vector<std::string> records = {"Step #1", "\r\nWelcome\r\n\r\npassword:", "-> ***",
                                            ""};
  for (const std::string& record : records) WriteTranscript(record);
  EXPECT_EQ(ReadFile(dir.File("comm.log")), Records(records));
}

TEST(Transcript, BytesAreWrittenAsTheyAre) {
  ScopedWorkingDir dir;
  // The explicit length is needed because the text begins with a zero byte: built from the plain
  // literal, the string would end there and be empty.
  const std::string bytes("\x00\xff\xe1\x1b[0m\n", 7);
  WriteTranscript(bytes);
  EXPECT_EQ(ReadFile(dir.File("comm.log")), bytes + "\r\n");
}

// Numbers of one, two and three digits show that no digit is lost or turned round as the number
// grows.
TEST(Transcript, StepHeaderHasAllDigitsAndNoLeadingZeros) {
  struct Case {
    int32_t number;
    const char* header;
  };
  for (const Case& c :
       std::vector<Case>{{1, "Step #1"}, {9, "Step #9"}, {10, "Step #10"}, {123, "Step #123"}}) {
    EXPECT_EQ(TranscriptStepHeader(c.number), c.header);
  }
}

// The stars reveal the answer's length in bytes, not in characters: the accented letter takes two
// bytes, so five characters give six stars.
TEST(Transcript, AnswerIsMaskedOneStarPerByte) {
  struct Case {
    const char* name;
    std::string answer;
    std::string record;
  };
  const std::vector<Case> cases = {
      {"empty", "", "-> "},
      {"one byte", "y", "-> *"},
      {"twelve bytes", "reset system", "-> ************"},
      {"multi-byte characters count bytes", "h\xc3\xa9slo", "-> ******"},
      {"blanks and byte 255", std::string(" \xff "), "-> ***"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MaskedAnswer(c.answer), c.record) << c.name;
    // An empty answer is left out because find of an empty string succeeds at position 0 of
    // whatever text it searches, so the check could not hold.
    if (!c.answer.empty()) {
      EXPECT_EQ(MaskedAnswer(c.answer).find(c.answer), std::string::npos) << c.name;
    }
  }
}

// Name becomes the last part of the test's name, so it must be unique and made of letters and
// digits.
struct EchoMaskCase {
  const char* Name;
  std::string Received;
  std::vector<std::string> Answers;
  std::string Expected;
};

class EchoMask : public testing::TestWithParam<EchoMaskCase> {};

TEST_P(EchoMask, EveryEchoedAnswerBecomesOneStarPerByte) {
  EXPECT_EQ(MaskEchoedAnswers(GetParam().Received, GetParam().Answers), GetParam().Expected);
}

// Matches are found in the text as received, and the bytes they cover are starred together. In
// "xababax", "aba" matches at 1 and at 3, so bytes 1 to 5 become five stars. In "-secret-", "secr"
// covers 1 to 4 and "cret" 3 to 6, giving six stars; replacing one answer after the other would
// leave "et" readable. The length 18 keeps the zero byte: 8 for the word, 2 for the line end, 8
// for the prompt.
INSTANTIATE_TEST_SUITE_P(
    Transcript, EchoMask,
    testing::Values(
        EchoMaskCase{"NoAnswersYet", "\r\npassword:", {}, "\r\npassword:"},
        EchoMaskCase{
            "EchoWithCrLf", "tulvexon\r\n\r\nCommand>", {"tulvexon"}, "********\r\n\r\nCommand>"},
        EchoMaskCase{"EchoWithCrNul",
                     std::string("tulvexon\r\0Command>", 18),
                     {"tulvexon"},
                     std::string("********\r\0Command>", 18)},
        EchoMaskCase{"EveryOccurrenceOfEveryAnswer",
                     "reset system\r\ntulvexon tulvexon\r\n",
                     {"tulvexon", "reset system"},
                     "************\r\n******** ********\r\n"},
        EchoMaskCase{"OverlappingOccurrences", "xababax", {"aba"}, "x*****x"},
        EchoMaskCase{"AnswersThatOverlapEachOther", "-secret-", {"secr", "cret"}, "-******-"},
        EchoMaskCase{"EmptyAnswerMasksNothing", "Command>", {"", "x"}, "Command>"},
        EchoMaskCase{"PartOfAnAnswerIsNotAnEcho", "tulve\r\n", {"tulvexon"}, "tulve\r\n"},
        EchoMaskCase{"BytesOutsideAsciiAndTheWholeText", "\xff\x01\xff", {"\xff\x01\xff"}, "***"}),
    [](const testing::TestParamInfo<EchoMaskCase>& p) { return std::string(p.param.Name); });

struct SecretMaskCase {
  const char* Name;
  std::string Piece;
  std::vector<std::string> Secrets;  // as the session knows them (SecretForms of these)
  std::string User;                  // with a password: its basic Authorization value too
  PieceCuts Cuts;
  std::string Expected;
};

class SecretMask : public testing::TestWithParam<SecretMaskCase> {};

TEST_P(SecretMask, EveryFormAndEveryPartAtACutIsMasked) {
  const SecretMaskCase& c = GetParam();
  std::vector<std::string> secrets = SecretForms(c.Secrets);
  if (!c.User.empty()) secrets.push_back(BasicCredentials(c.User, UrlDecoded(c.Secrets.front())));
  EXPECT_EQ(MaskSecrets(c.Piece, secrets, c.Cuts), c.Expected);
}

constexpr PieceCuts kWhole{};
constexpr PieceCuts kCutAfter{false, true};
constexpr PieceCuts kCutBefore{true, false};
constexpr PieceCuts kCutBoth{true, true};

INSTANTIATE_TEST_SUITE_P(
    Transcript, SecretMask,
    testing::Values(
        SecretMaskCase{"CleanTextStaysAsItIs",
                       "HTTP/1.1 200 OK\r\nRebooting...\n",
                       {"Sup3r@Secret"},
                       "admin",
                       kCutBoth,
                       "HTTP/1.1 200 OK\r\nRebooting...\n"},
        SecretMaskCase{
            "AsTyped", "pw=Sup3r@Secret;", {"Sup3r@Secret"}, "", kWhole, "pw=************;"},
        // The Url holds "Sup3r%40Secret"; the device sees and echoes "Sup3r@Secret".
        SecretMaskCase{"UrlPasswordDecoded",
                       "hello Sup3r@Secret, raw Sup3r%40Secret",
                       {"Sup3r%40Secret"},
                       "",
                       kWhole,
                       "hello ************, raw **************"},
        SecretMaskCase{"PasswordUrlEncodedInUpperAndLowerCase",
                       "pass=Sup3r%40Secret&again=Sup3r%40Secret&lower=Sup3r%40Secret",
                       {"Sup3r@Secret"},
                       "",
                       kWhole,
                       "pass=**************&again=**************&lower=**************"},
        SecretMaskCase{"LowerCaseHex", "x=a%2fb", {"a/b"}, "", kWhole, "x=*****"},
        // base64 of "admin:Sup3r@Secret".
        SecretMaskCase{"BasicAuthorizationValue",
                       "Authorization: Basic YWRtaW46U3VwM3JAU2VjcmV0\r\n",
                       {"Sup3r@Secret"},
                       "admin",
                       kWhole,
                       "Authorization: Basic ************************\r\n"},
        SecretMaskCase{"AuthorizationValuePrefixAtTheCut",
                       "Authorization: Basic YWRtaW46U3Vw",
                       {"Sup3r@Secret"},
                       "admin",
                       kCutAfter,
                       "Authorization: Basic ************"},
        SecretMaskCase{"PrefixAtTheEndOfAPieceCutAfter",
                       "...echo: Sup3r@S",
                       {"Sup3r@Secret"},
                       "",
                       kCutAfter,
                       "...echo: *******"},
        SecretMaskCase{"PrefixIsKeptWhenThePieceWasNotCut",
                       "...echo: Sup3r@S",
                       {"Sup3r@Secret"},
                       "",
                       kCutBefore,
                       "...echo: Sup3r@S"},
        SecretMaskCase{"SuffixAtTheStartOfAPieceCutBefore",
                       "cret and more",
                       {"Sup3r@Secret"},
                       "",
                       kCutBefore,
                       "**** and more"},
        SecretMaskCase{"SuffixIsKeptWhenThePieceWasNotCut",
                       "cret and more",
                       {"Sup3r@Secret"},
                       "",
                       kCutAfter,
                       "cret and more"},
        SecretMaskCase{"PartsShorterThanThreeBytesAreKept",
                       "et and Su",
                       {"Sup3r@Secret"},
                       "",
                       kCutBoth,
                       "et and Su"},
        SecretMaskCase{
            "ThreeBytesAreMasked", "ret and Sup", {"Sup3r@Secret"}, "", kCutBoth, "*** and ***"},
        SecretMaskCase{
            "ShortSecretWholeButNeverInPart", "yes y ye", {"ye"}, "", kCutBoth, "**s y **"},
        SecretMaskCase{"OverlappingSecrets", "-secret-", {"secr", "cret"}, "", kWhole, "-******-"},
        SecretMaskCase{"SecretThatIsAPrefixOfAnother",
                       "tulvex tulvexon tulv",
                       {"tulvexon", "tulvex"},
                       "",
                       kCutAfter,
                       "****** ******** ****"},
        SecretMaskCase{"LongestPartAtACut", "abcabcab", {"abcabcabX"}, "", kCutAfter, "********"},
        SecretMaskCase{
            "WholePieceInsideASecret", "3r@Sec", {"Sup3r@Secret"}, "", kCutBoth, "3r@Sec"}),
    [](const testing::TestParamInfo<SecretMaskCase>& p) { return std::string(p.param.Name); });

TEST(Transcript, SecretFormsAndCredentials) {
  EXPECT_EQ(SecretForms({"tulvexon"}), std::vector<std::string>{"tulvexon"});
  EXPECT_EQ(SecretForms({"a b%41"}), (std::vector<std::string>{"a b%41", "a bA", "a%20b%2541"}));
  EXPECT_EQ(SecretForms({"", "x"}), std::vector<std::string>{"x"});
  EXPECT_EQ(UrlDecoded("%4g%41%%2"), "%4gA%%2");
  const struct {
    const char* Plain;
    const char* Base64;
  } credentials[] = {{"", "Og=="}, {"a", "YTo="}, {"ab", "YWI6"}, {"admin", "YWRtaW46"}};
  for (const auto& c : credentials) EXPECT_EQ(BasicCredentials(c.Plain, ""), c.Base64) << c.Plain;
  EXPECT_EQ(BasicCredentials("admin", "Sup3r@Secret"), "YWRtaW46U3VwM3JAU2VjcmV0");
}

TEST(Transcript, NewFileIsTheOwnersOnlyAndAnExistingOneKeepsItsMode) {
  ScopedWorkingDir dir;
  // With no umask bits set, the 0600 checked below can come only from the mode that
  // WriteTranscript asks for. The old mask is put back before the first check, so a failure cannot
  // leak it into other tests.
  const mode_t previous = ::umask(0);
  WriteTranscript("first");
  ::umask(previous);
  EXPECT_EQ(FileMode(dir.File("comm.log")), 0600u);

  DeleteTranscript();
  // The file is made beforehand with a mode that differs from 0600, so that a write which reset
  // the mode would show.
  WriteFile(dir.File("comm.log"), "old\r\n");
  ::chmod(dir.File("comm.log").c_str(), 0640);
  WriteTranscript("new");
  EXPECT_EQ(FileMode(dir.File("comm.log")), 0640u);
  EXPECT_EQ(ReadFile(dir.File("comm.log")), "old\r\nnew\r\n");
}

TEST(Transcript, DeletionRemovesTheFileAndIgnoresAMissingOne) {
  ScopedWorkingDir dir;
  WriteTranscript("old");
  DeleteTranscript();
  EXPECT_FALSE(FileExists(dir.File("comm.log")));
  DeleteTranscript();  // nothing there: no effect, no error
  WriteTranscript("new");
  EXPECT_EQ(ReadFile(dir.File("comm.log")), "new\r\n");
}

TEST(Transcript, RecordIsLostSilentlyWhileTheFileCannotBeWritten) {
  struct Case {
    const char* name;
    void (*block)(const ScopedWorkingDir&);
    void (*unblock)(const ScopedWorkingDir&);
  };
  // The second case removes the file first, because a read-only directory stops the creation of a
  // file but not writing to one that exists.
  const std::vector<Case> cases = {
      {"read-only file",
       [](const ScopedWorkingDir& d) { ::chmod(d.File("comm.log").c_str(), 0444); },
       [](const ScopedWorkingDir& d) { ::chmod(d.File("comm.log").c_str(), 0600); }},
      {"read-only directory",
       [](const ScopedWorkingDir& d) {
         ::unlink(d.File("comm.log").c_str());
         ::chmod(d.Path().c_str(), 0555);
       },
       [](const ScopedWorkingDir& d) { ::chmod(d.Path().c_str(), 0755); }},
  };
  for (const Case& c : cases) {
    ScopedWorkingDir dir;
    WriteTranscript("before");
    const std::string before =
        FileExists(dir.File("comm.log")) ? ReadFile(dir.File("comm.log")) : "";
    c.block(dir);
    // Taken after the block, since one of the blocks deletes the file. The read-only file ends as
    // "before" and "after", the read-only directory as "after" alone; "lost" appears in neither.
    const bool existed = FileExists(dir.File("comm.log"));
    WriteTranscript("lost");
    EXPECT_EQ(FileExists(dir.File("comm.log")), existed) << c.name;
    if (existed) {
      EXPECT_EQ(ReadFile(dir.File("comm.log")), before) << c.name;
    }
    c.unblock(dir);
    // Later records are tried again in the same way.
    WriteTranscript("after");
    EXPECT_EQ(ReadFile(dir.File("comm.log")), (existed ? before : std::string()) + "after\r\n")
        << c.name;
  }
}

TEST(Transcript, RecordIsLostWhileAnotherProcessHoldsTheFile) {
  ScopedWorkingDir dir;
  WriteTranscript("one");
  // A flock belongs to the open file description, so this separate open conflicts with the
  // writer's even within one process and stands in for another program. The lock is freed only by
  // the close after the write of "two", so a writer that waited for it would hang the test here.
  const int holder = ::open(dir.File("comm.log").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  WriteTranscript("two");
  ::close(holder);
  WriteTranscript("three");
  EXPECT_EQ(ReadFile(dir.File("comm.log")), "one\r\nthree\r\n");
}

}  // namespace
}  // namespace pingard
