#include "reset/ssh_session.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

#include "reset/library_loader.h"
#include "reset/transcript.h"

namespace pingard {

namespace {

// The libssh table; only called once Perform has loaded it.
const SshLibrary& Ssh() {
  // The text is not looked at: Perform returns when the load fails, before any code that needs the
  // table runs.
  std::string problem;
  return *LoadSshLibrary(problem);
}

struct SessionFree {
  void operator()(ssh_session session) const {
    // libssh closes a socket handed over with SSH_OPTIONS_FD only when the
    // connection broke under it (it then forgets the descriptor); otherwise
    // the socket is still ours when the session goes. It is closed only if it
    // is still the same socket afterwards, whatever libssh's version does.
    const socket_t fd = Ssh().ssh_get_fd(session);
    // Device and inode numbers identify the socket itself. The descriptor number alone would not
    // do: once libssh has closed it, another thread may have been given the same number, and
    // closing that would break an unrelated file.
    struct stat before {};
    const bool open = fd != SSH_INVALID_SOCKET && ::fstat(fd, &before) == 0;
    Ssh().ssh_disconnect(session);
    Ssh().ssh_free(session);
    struct stat after {};
    if (open && ::fstat(fd, &after) == 0 && after.st_dev == before.st_dev &&
        after.st_ino == before.st_ino) {
      ::close(fd);
    }
  }
};
// A channel belongs to its session, so its handle must be declared after the session's: locals are
// destroyed in reverse order, and the channel then goes while the session still exists.
struct ChannelFree {
  void operator()(ssh_channel channel) const { Ssh().ssh_channel_free(channel); }
};
struct KeyFree {
  void operator()(ssh_key key) const { Ssh().ssh_key_free(key); }
};
using SessionHandle = std::unique_ptr<std::remove_pointer_t<ssh_session>, SessionFree>;
using ChannelHandle = std::unique_ptr<std::remove_pointer_t<ssh_channel>, ChannelFree>;
using KeyHandle = std::unique_ptr<std::remove_pointer_t<ssh_key>, KeyFree>;

// The SHA256 fingerprint of the key the device showed; empty when there is none.
std::string ServerKeyFingerprint(ssh_session session) {
  ssh_key raw = nullptr;
  if (Ssh().ssh_get_server_publickey(session, &raw) != SSH_OK) return {};
  const KeyHandle key(raw);
  unsigned char* hash = nullptr;
  size_t length = 0;
  if (Ssh().ssh_get_publickey_hash(key.get(), SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != 0)
    return {};
  char* text = Ssh().ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
  // The hash is released before the text is looked at, so that the early return below does not
  // leak it.
  Ssh().ssh_clean_pubkey_hash(&hash);
  if (text == nullptr) return {};
  std::string fingerprint = text;
  Ssh().ssh_string_free_char(text);
  return fingerprint;
}

// The base64 part of a fingerprint, without "SHA256:", padding and blanks.
std::string FingerprintDigits(const std::string& text) {
  // For example "sha256: AbC9==" first loses its blank, then the prefix, then the padding, and
  // "AbC9" is left.
  std::string digits;
  for (const char c : text) {
    if (c != ' ' && c != '\t') digits += c;
  }
  constexpr std::string_view kPrefix = "SHA256:";
  // Only the prefix is compared without regard to case. The digits keep theirs, because upper and
  // lower case letters are different base64 digits.
  if (digits.size() >= kPrefix.size() &&
      std::equal(kPrefix.begin(), kPrefix.end(), digits.begin(),
                 [](char a, char b) { return a == std::toupper(static_cast<unsigned char>(b)); })) {
    digits.erase(0, kPrefix.size());
  }
  while (!digits.empty() && digits.back() == '=') digits.pop_back();
  return digits;
}

// Keeps the end of the output: enough for kOutputKeptBytes after masking,
// plus the longest form of a secret, so that a secret that the last cut goes
// through was masked whole before it.
void KeepEnd(std::string& output, size_t limit) {
  if (output.size() > limit) output.erase(0, output.size() - limit);
}

// How a login attempt went, for the transcript.
std::string AuthAnswer(const std::optional<int>& answer) {
  // No value is how Repeat says that the budget ran out or a stop came before the device answered.
  if (!answer) return "no answer";
  if (*answer == SSH_AUTH_SUCCESS) return "accepted";
  if (*answer == SSH_AUTH_ERROR) return "connection lost";
  // Everything else lands here, a partial success included: the device then wants more than this
  // method, so the login is not done.
  return "refused";
}

}  // namespace

// Two texts without any digits would count as equal. Perform rules that out by ending on an empty
// fingerprint before it compares.
bool SameHostKey(const std::string& configured, const std::string& seen) {
  return FingerprintDigits(configured) == FingerprintDigits(seen);
}

SshSession::SshSession(const SessionContext& context, uint32_t budgetMs)
    : MethodSession(context, budgetMs) {}

SshSession::~SshSession() {
  // The worker runs Perform on this object, so it has to end here, while the object is still a
  // whole SshSession.
  StopAndWait();
}

void SshSession::Note(const std::string& text) const {
  WriteTranscript(MaskSecrets(text, SecretForms({Restart().Password})));
}

std::string SshSession::OutOfTimeReason(const std::string& what) const {
  // OutOfTime is true for a stop as well as for a spent budget. Asking for the stop first keeps a
  // cancelled session from being reported as a slow device.
  if (Terminated()) return "stopped";
  return what + " within " + BudgetText();
}

bool SshSession::AwaitSocket(int fd, short events) {
  // With 40 ms of budget left the wait is 40 ms rather than a full slice, so the last wait does
  // not overrun the budget.
  const uint32_t waitMs = std::min(kSliceMs, BudgetLeftMs());
  pollfd entry{fd, events, 0};
  // poll also reports errors and hang-ups, which nobody has to ask for, so true means "something
  // happened", not "success".
  return ::poll(&entry, 1, static_cast<int>(waitMs)) > 0;
}

int SshSession::ConnectSocket(const std::string& host, int32_t port, std::string& problem) {
  addrinfo hints{};
  // No address family is set, so IPv4 and IPv6 addresses may both come back. AI_NUMERICSERV goes
  // with the port being given as digits.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int resolved = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (resolved != 0) {
    problem = ::gai_strerror(resolved);
    return -1;
  }
  const std::unique_ptr<addrinfo, void (*)(addrinfo*)> addresses(found, ::freeaddrinfo);
  // Each address in turn, as long as the budget lasts; a refusal moves on at once.
  for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
    // Non-blocking from the start, so that connect returns at once and the loop below can watch
    // the budget and the stop request.
    const int fd =
        ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      problem = std::strerror(errno);
      continue;
    }
    if (::connect(fd, address->ai_addr, address->ai_addrlen) == 0) return fd;
    int error = errno;
    // An interrupted connect carries on in the background just like one in progress, so both wait
    // for the socket to become writable.
    if (error == EINPROGRESS || error == EINTR) {
      bool ready = false;
      while (!ready && !OutOfTime()) ready = AwaitSocket(fd, POLLOUT);
      if (!ready) {
        ::close(fd);
        // An earlier address may have left its error here. Clearing it keeps the rule that an
        // empty problem means out of time or stopped.
        problem.clear();
        return -1;
      }
      // A socket becomes writable when the connection fails, too. SO_ERROR tells the two apart: 0
      // is a connection, anything else the reason it failed.
      socklen_t length = sizeof error;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
      if (error == 0) return fd;
    }
    problem = std::strerror(error);
    ::close(fd);
  }
  return -1;
}

std::optional<int> SshSession::Repeat(int fd, int again, const std::function<int()>& step) {
  for (;;) {
    // The step runs before the clock is looked at, so it is tried at least once, and a final
    // answer counts even if the budget has just run out.
    const int result = step();
    if (result != again) return result;
    if (OutOfTime()) return std::nullopt;
    // The result is not needed: after a quiet slice the step is simply asked again.
    AwaitSocket(fd, POLLIN);
  }
}

MethodOutcome SshSession::Perform() {
  const RestartSettings& restart = Restart();
  if (restart.User.empty()) return MethodOutcome::Failure("no User given");
  if (restart.Command.empty()) return MethodOutcome::Failure("no Command given");
  const std::string& host = Context().ResetHostName;
  const int32_t port = restart.EffectivePort();
  Note("ssh " + restart.User + "@" + host + ":" + std::to_string(port));
  {
    std::string problem;
    if (!LoadSshLibrary(problem)) {
      Note(problem);
      return MethodOutcome::Failure(problem);
    }
  }

  // The key is read before anything goes to the device.
  KeyHandle key;
  if (!restart.IdentityFile.empty()) {
    ssh_key raw = nullptr;
    if (Ssh().ssh_pki_import_privkey_file(restart.IdentityFile.c_str(), nullptr, nullptr, nullptr,
                                          &raw) != SSH_OK) {
      Note("cannot read the key file");
      return MethodOutcome::Failure("cannot read the key file");
    }
    key.reset(raw);
  }

  std::string problem;
  int fd = ConnectSocket(host, port, problem);
  if (fd < 0) {
    if (Terminated()) return MethodOutcome::Failure("stopped");
    Note("cannot connect: " + (problem.empty() ? "no answer" : problem));
    return MethodOutcome::CannotConnect(host);
  }

  // No configuration file, no known_hosts: the device's key is checked
  // against HostKey alone.
  const SessionHandle session(Ssh().ssh_new());
  const bool processConfig = false;
  const int verbosity = SSH_LOG_NOLOG;
  const long timeoutSeconds = static_cast<long>(BudgetMs() / 1000 + 1);
  const unsigned int sshPort = static_cast<unsigned int>(port);
  if (!session || Ssh().ssh_options_set(session.get(), SSH_OPTIONS_HOST, host.c_str()) != SSH_OK ||
      Ssh().ssh_options_set(session.get(), SSH_OPTIONS_PORT, &sshPort) != SSH_OK ||
      Ssh().ssh_options_set(session.get(), SSH_OPTIONS_USER, restart.User.c_str()) != SSH_OK ||
      Ssh().ssh_options_set(session.get(), SSH_OPTIONS_PROCESS_CONFIG, &processConfig) != SSH_OK ||
      Ssh().ssh_options_set(session.get(), SSH_OPTIONS_KNOWNHOSTS, "/dev/null") != SSH_OK ||
      Ssh().ssh_options_set(session.get(), SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null") != SSH_OK ||
      Ssh().ssh_options_set(session.get(), SSH_OPTIONS_LOG_VERBOSITY, &verbosity) != SSH_OK ||
      Ssh().ssh_options_set(session.get(), SSH_OPTIONS_TIMEOUT, &timeoutSeconds) != SSH_OK ||
      Ssh().ssh_options_set(session.get(), SSH_OPTIONS_FD, &fd) != SSH_OK) {
    ::close(fd);
    Note("cannot set up the SSH session");
    return MethodOutcome::Failure("cannot set up the session");
  }
  Ssh().ssh_set_blocking(session.get(), 0);
  // From the first ssh_connect on, the socket goes with the session (SessionFree).
  const std::optional<int> connected =
      Repeat(fd, SSH_AGAIN, [&session] { return Ssh().ssh_connect(session.get()); });
  if (!connected) {
    Note("no SSH greeting from the device");
    return MethodOutcome::Failure(OutOfTimeReason("no answer"));
  }
  if (*connected != SSH_OK) {
    Note(std::string("handshake failed: ") + Ssh().ssh_get_error(session.get()));
    return MethodOutcome::Failure("handshake failed");
  }

  const std::string fingerprint = ServerKeyFingerprint(session.get());
  Note("host key " + fingerprint);
  if (fingerprint.empty()) return MethodOutcome::Failure("no host key");
  if (!restart.HostKey.empty() && !SameHostKey(restart.HostKey, fingerprint)) {
    Note("host key changed: expected " + restart.HostKey);
    DeviceSaid = "host key " + fingerprint;
    return MethodOutcome::Failure("host key changed");
  }

  // The key first, then the password; "none" when neither is given.
  std::optional<int> auth = SSH_AUTH_DENIED;
  if (key) {
    auth = Repeat(fd, SSH_AUTH_AGAIN, [&session, &key] {
      return Ssh().ssh_userauth_publickey(session.get(), nullptr, key.get());
    });
    Note("key: " + AuthAnswer(auth));
  }
  if (auth && *auth != SSH_AUTH_SUCCESS && *auth != SSH_AUTH_ERROR && !restart.Password.empty()) {
    auth = Repeat(fd, SSH_AUTH_AGAIN, [&session, &restart] {
      return Ssh().ssh_userauth_password(session.get(), nullptr, restart.Password.c_str());
    });
    Note("password: " + AuthAnswer(auth));
  }
  if (!key && restart.Password.empty()) {
    auth = Repeat(fd, SSH_AUTH_AGAIN,
                  [&session] { return Ssh().ssh_userauth_none(session.get(), nullptr); });
  }
  if (!auth) return MethodOutcome::Failure(OutOfTimeReason("no answer"));
  if (*auth == SSH_AUTH_ERROR) {
    Note(std::string("login failed: ") + Ssh().ssh_get_error(session.get()));
    return MethodOutcome::Failure("connection lost");
  }
  if (*auth != SSH_AUTH_SUCCESS) {
    DeviceSaid = Ssh().ssh_get_error(session.get());
    return MethodOutcome::Failure("authentication failed");
  }
  if (DryRun) {
    // Logged in: what a restart needs has worked. No channel is opened, and
    // a key seen for the first time stays unstored until a real restart.
    Note(restart.HostKey.empty() ? "logged in; a check: nothing run, the host key not stored"
                                 : "logged in; a check: nothing run");
    return MethodOutcome::Success();
  }

  if (restart.HostKey.empty()) {
    Note("host key stored on first use");
    StoreHostKey(fingerprint);
  }

  const ChannelHandle channel(Ssh().ssh_channel_new(session.get()));
  if (!channel) return MethodOutcome::Failure("cannot open a channel");
  const std::optional<int> opened =
      Repeat(fd, SSH_AGAIN, [&channel] { return Ssh().ssh_channel_open_session(channel.get()); });
  if (!opened) return MethodOutcome::Failure(OutOfTimeReason("no answer"));
  if (*opened != SSH_OK) {
    Note(std::string("cannot open a channel: ") + Ssh().ssh_get_error(session.get()));
    return MethodOutcome::Failure("cannot open a channel");
  }

  Note("$ " + restart.Command);
  // Once the command has gone out, a connection that drops is the device restarting.
  bool dropped = false;
  const std::optional<int> started = Repeat(fd, SSH_AGAIN, [&channel, &restart] {
    return Ssh().ssh_channel_request_exec(channel.get(), restart.Command.c_str());
  });
  if (!started) return MethodOutcome::Failure(OutOfTimeReason("no answer"));
  if (*started != SSH_OK) {
    if (Ssh().ssh_is_connected(session.get())) {
      Note(std::string("command refused: ") + Ssh().ssh_get_error(session.get()));
      return MethodOutcome::Failure("command refused");
    }
    dropped = true;
  }

  // Reads the command's output (both streams) until its exit status comes,
  // the channel or the connection ends, or the time is up.
  const std::vector<std::string> secrets = SecretForms({restart.Password});
  size_t longestSecret = 0;
  for (const std::string& secret : secrets) longestSecret = std::max(longestSecret, secret.size());
  const size_t keep = kOutputKeptBytes + longestSecret;
  std::string output;
  bool outputCut = false;
  int exitStatus = -1;
  while (!dropped) {
    for (const int stream : {0, 1}) {
      char buffer[4096];
      int got = 0;
      while ((got = Ssh().ssh_channel_read_nonblocking(channel.get(), buffer, sizeof buffer,
                                                       stream)) > 0) {
        output.append(buffer, static_cast<size_t>(got));
        if (output.size() > keep) outputCut = true;
        KeepEnd(output, keep);
      }
      if (got == SSH_ERROR) dropped = true;
    }
    if (dropped) break;
    if (Ssh().ssh_channel_is_eof(channel.get()) || Ssh().ssh_channel_is_closed(channel.get())) {
      // -1: none yet (or an error, which the checks below tell).
      exitStatus = Ssh().ssh_channel_get_exit_status(channel.get());
      if (exitStatus != -1) break;
      if (Ssh().ssh_channel_is_closed(channel.get())) {
        dropped = true;
        break;
      }
    }
    if (!Ssh().ssh_is_connected(session.get())) {
      dropped = true;
      break;
    }
    if (OutOfTime()) break;
    AwaitSocket(fd, POLLIN);
  }

  // The record ends with its own line end.
  if (!output.empty() && output.back() == '\n') output.pop_back();
  // The output ends at a cut when no exit status came (the budget, a stop, a
  // connection that ended): the command may have been in the middle of a
  // secret. It starts at one when its front was left out while reading.
  PieceCuts cuts;
  cuts.Before = outputCut;
  cuts.After = exitStatus == -1;
  std::string shown = MaskSecrets(output, secrets, cuts);
  if (shown.size() > kOutputKeptBytes) {
    outputCut = true;
    KeepEnd(shown, kOutputKeptBytes);
  }
  if (outputCut) WriteTranscript("(earlier output left out)");
  if (!shown.empty()) WriteTranscript(shown);

  if (dropped) {
    Note("the connection ended before an exit status: the device is restarting");
    return MethodOutcome::Success();
  }
  if (exitStatus == -1) {
    Note("the command still runs");
    return MethodOutcome::Failure(OutOfTimeReason("command did not end"));
  }
  Note("exit status " + std::to_string(exitStatus));
  if (exitStatus != 0) return MethodOutcome::Failure("exit status " + std::to_string(exitStatus));
  return MethodOutcome::Success();
}

}  // namespace pingard
