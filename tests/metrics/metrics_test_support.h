// What the metrics tests share: a plain HTTP/1.1 client (one request per
// connection, exactly the method and path given, the reply read to the
// connection's end), a free port, and finding a program on PATH.
#pragma once

#include <map>
#include <string>

namespace pingard::test {

struct HttpReply {
  int Status = 0;                              // 0: no connection or no reply within the time-out
  std::map<std::string, std::string> Headers;  // names in lower case
  std::string Body;
};

HttpReply HttpRequest(const std::string& address, int port, const std::string& method,
                      const std::string& target, int timeoutMs = 2000);

// A TCP port on 127.0.0.1 that nothing listens on now (the kernel's pick).
int FreePort();

// A port on 127.0.0.1 that is in use: a socket listens on it while this lives.
class TakenPort {
 public:
  TakenPort();
  ~TakenPort();
  TakenPort(const TakenPort&) = delete;
  TakenPort& operator=(const TakenPort&) = delete;
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A TCP connection to address:port that sends nothing (-1 when refused); the
// caller closes it.
int ConnectTo(const std::string& address, int port);

// The program's path from PATH; empty when it is not installed.
std::string FindProgram(const std::string& name);

}  // namespace pingard::test
