// Helpers for the reset session tests: a recording reporter, a rig that plays
// the main thread, a scoped working directory and an in-test TCP device for
// the cases that need exact bytes and exact timing.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/reset_seam.h"
#include "platform/event.h"
#include "platform/main_dispatcher.h"

namespace pingard::resettest {

// Records every status operation as "ShowResetStarted", "ShowConnectFailed",
// "ShowResetOk", "ShowStepFailed(<stepIndex>)", "ShowCannotConnectTo(<host>)"
// or "ShowMethodFailed(<reason>)", and whether each ran on the
// thread that created the reporter (the test's main thread).
class RecordingReporter : public IResetReporter {
 public:
  void ShowResetStarted() override { Record("ShowResetStarted"); }
  void ShowConnectFailed() override { Record("ShowConnectFailed"); }
  void ShowResetOk() override { Record("ShowResetOk"); }
  void ShowStepFailed(int32_t stepIndex) override {
    Record("ShowStepFailed(" + std::to_string(stepIndex) + ")");
  }
  void ShowCannotConnectTo(const std::string& host) override {
    Record("ShowCannotConnectTo(" + host + ")");
  }
  void ShowMethodFailed(const std::string& reason) override {
    Record("ShowMethodFailed(" + reason + ")");
  }
  void ShowCancelled() override { Record("ShowCancelled"); }

  std::vector<std::string> Calls;
  bool AllOnMainThread = true;

 private:
  void Record(const std::string& call) {
    Calls.push_back(call);
    if (std::this_thread::get_id() != mainThread_) AllOnMainThread = false;
  }
  std::thread::id mainThread_ = std::this_thread::get_id();
};

// What the reset rule and the main thread provide to a session: the script,
// the events (the token already taken), a loop dispatcher that the test
// thread pumps, and the recording reporter.
class SessionRig {
 public:
  SessionRig(std::vector<std::string> challenges, std::vector<std::string> answers,
             std::string host = "127.0.0.1");

  SessionContext Context();
  // Runs the reports on this thread until the session gives the token back.
  // False when it has not within timeoutMs.
  bool PumpUntilTokenBack(int timeoutMs);
  // Runs reports for a while.
  void Pump(int timeoutMs);
  // Runs reports until count of them have run; false after timeoutMs.
  bool PumpUntilReports(size_t count, int timeoutMs);

  std::vector<std::string> Challenges;
  std::vector<std::string> Answers;
  std::string Host;
  Event StopEvent{Event::Mode::Manual, false};
  Event ResetIdleEvent{Event::Mode::Auto, false};
  LoopDispatcher Dispatcher;
  RecordingReporter Reporter;

 private:
  // The idle of a wait: runs reports for up to ms.
  std::function<void(int)> PumpFor();
};

// Sets StopEvent when it goes out of scope. Declared after a session, it runs
// before the session's disposal when a test ends early, so that a session
// waiting for a report that nobody will run is released (as at shutdown).
class StopOnExit {
 public:
  explicit StopOnExit(SessionRig& rig) : rig_(rig) {}
  ~StopOnExit() { rig_.StopEvent.Set(); }
  StopOnExit(const StopOnExit&) = delete;
  StopOnExit& operator=(const StopOnExit&) = delete;

 private:
  SessionRig& rig_;
};

// What a session of a restart method other than telnet reported.
struct MethodRun {
  bool Ended = false;  // the token came back within the wait
  std::vector<std::string> Calls;
  int64_t Ms = 0;  // from the start (or the stop request) until the token came back
};
// The reports of a session that started and ended in last.
std::vector<std::string> StartedAnd(const std::string& last);
// The password the command method's tests give: it must never be shown.
inline constexpr const char* kCommandPassword = "tulvexon";
// The command method running command, with kCommandPassword set.
RestartSettings CommandRestart(const std::string& command);
// Starts the session of restart's method (MakeResetSessionFactory) with the
// rig and runs its reports until it gives the token back, at most waitMs.
// With stopAfterMs, the session is asked to stop that long after its start.
MethodRun RunMethodSession(SessionRig& rig, const RestartSettings& restart, uint32_t budgetMs,
                           int waitMs, int stopAfterMs = -1);

// A fresh directory (mode 0755) that is the current directory while the
// object lives; removed with its contents afterwards.
class ScopedWorkingDir {
 public:
  ScopedWorkingDir();
  ~ScopedWorkingDir();
  ScopedWorkingDir(const ScopedWorkingDir&) = delete;
  ScopedWorkingDir& operator=(const ScopedWorkingDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  std::string previous_;
};

bool FileExists(const std::string& path);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
mode_t FileMode(const std::string& path);
// The records joined as the transcript stores them: each one ended by CR LF.
std::string Records(const std::vector<std::string>& records);
// Checks that a transcript holds exactly the records of the first `steps`
// steps: the header, the received text ending in the step's prompt, the
// masked answer. With failingStepHolds, they are followed by the record of
// the step that failed: its header and a text that holds failingStepHolds,
// without an answer line. Empty when it does, else what is wrong.
std::string CheckTranscript(const std::string& transcript,
                            const std::vector<std::string>& challenges,
                            const std::vector<std::string>& answers, size_t steps,
                            const std::optional<std::string>& failingStepHolds = std::nullopt);
// Milliseconds on the monotonic clock.
int64_t NowMs();

// One thing the in-test device does, in order.
struct DeviceStep {
  enum class Kind { Send, Pause, Expect, Close, Stream, Flood, StormWithoutReading, Deaf };
  Kind What = Kind::Send;
  std::string Bytes;
  int Ms = 0;
  size_t Count = 0;
};

DeviceStep Send(std::string bytes);
// Keeps reading what the client sends for ms milliseconds.
DeviceStep Pause(int ms);
// Reads until the client has sent text (after what earlier expectations
// consumed); the device gives up after a few seconds.
DeviceStep Expect(std::string text);
// Closes the connection.
DeviceStep Close();
// Sends chunk every intervalMs until the client closes.
DeviceStep Stream(std::string chunk, int intervalMs);
// Sends count bytes of '.' as fast as the client takes them.
DeviceStep Flood(size_t count);
// Sends count telnet option requests (IAC DO ECHO) and never reads the
// client's replies.
DeviceStep StormWithoutReading(size_t count);

// Neither reads nor sends for ms milliseconds: what the client sends piles
// up until both sides' buffers are full and its sends block.
DeviceStep Deaf(int ms);

// A TCP server on 127.0.0.1 (port chosen by the system) that accepts one
// connection and plays its steps on its own thread. After the steps it keeps
// reading until the client closes. Everything the client sent is recorded.
class ScriptedDevice {
 public:
  explicit ScriptedDevice(std::vector<DeviceStep> steps);
  ~ScriptedDevice();
  ScriptedDevice(const ScriptedDevice&) = delete;
  ScriptedDevice& operator=(const ScriptedDevice&) = delete;

  uint16_t Port() const { return port_; }
  bool WaitConnected(int timeoutMs);
  // True once the connection has ended (either side closed it).
  bool WaitEnded(int timeoutMs);
  std::string Received();
  // Empty unless an expectation was not met.
  std::string Failure();
  // Milliseconds on the monotonic clock when the connection was accepted,
  // when the last expectation was met, when the client closed its side (0:
  // it has not) and whether that was before a Close step of the device.
  int64_t AcceptedAtMs();
  int64_t ExpectMetAtMs();
  int64_t ClientClosedAtMs();
  bool ClientClosedFirst();

 private:
  void Serve();
  void Play(int fd);
  bool SendAll(int fd, const std::string& bytes, bool readMeanwhile);
  // Reads what is there (waiting up to waitMs); false once the client closed.
  bool ReadSome(int fd, int waitMs);

  std::vector<DeviceStep> steps_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool connected_ = false;
  bool ended_ = false;
  bool stop_ = false;
  bool clientClosed_ = false;
  int64_t acceptedAt_ = 0;
  int64_t expectMetAt_ = 0;
  int64_t clientClosedAt_ = 0;
  bool clientClosedFirst_ = false;
  std::string received_;
  std::string failure_;
  std::thread thread_;
};

// A loopback port on which nothing listens: a bound TCP socket that is not
// listening refuses every connection attempt while it is held.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  uint16_t Port() const { return port_; }
  // From now on the port accepts connections (the system completes them)
  // that nobody reads or answers: a device that hangs.
  void ListenSilently();

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// A loopback port whose listen queue is full (connections nobody accepts):
// its system drops further SYNs, so a connect to it hangs until Release()
// or the end of the object.
class HangingPort {
 public:
  HangingPort();
  ~HangingPort();
  HangingPort(const HangingPort&) = delete;
  HangingPort& operator=(const HangingPort&) = delete;
  uint16_t Port() const { return port_; }
  // The queue and the listener go: a connect that hung fails.
  void Release();

 private:
  int listener_ = -1;
  std::vector<int> fillers_;
  uint16_t port_ = 0;
};

// True once no process of group is left within timeoutMs; the processes of
// it that came to this process (a subreaper) are reaped as they die.
bool ProcessGroupGone(pid_t group, int timeoutMs);

}  // namespace pingard::resettest
