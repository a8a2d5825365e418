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

// The program's path from PATH; empty when it is not installed.
std::string FindProgram(const std::string& name);

}  // namespace pingard::test
