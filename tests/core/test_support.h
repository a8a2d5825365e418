#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/defaults.h"
#include "core/main_view.h"
#include "tests/core/grid_cells.h"

namespace pingard::test {

// The window as the core sees it, recording every change. Cells are kept and
// recorded under the window's label names, so a write to a cell outside the
// grid shows up instead of vanishing.
class FakeView : public IMainView {
 public:
  void SetHostText(int32_t hostIndex, HostColumn column, const std::string& text) override {
    const std::string name = LabelName(hostIndex, column);
    labels[name] = text;
    events.push_back(name + "=" + text);
  }
  std::string HostText(int32_t hostIndex, HostColumn column) const override {
    const auto it = labels.find(LabelName(hostIndex, column));
    return it == labels.end() ? std::string() : it->second;
  }
  void SetStatusText(const std::string& text) override {
    status = text;
    statuses.push_back(text);
    events.push_back("status=" + text);
  }
  int TrayImageIndex() const override { return tray; }
  void SetTrayImage(int index) override {
    tray = index;
    trayCalls.push_back(index);
    events.push_back("tray=" + std::to_string(index));
  }

  std::map<std::string, std::string> labels;
  std::vector<std::string> events;
  std::vector<std::string> statuses;
  std::string status;
  int tray = 0;
  std::vector<int> trayCalls;
};

// Edition defaults on loopback (127.0.0.11 to 127.0.0.14, named d1, d2, d3, AP),
// for starts whose file leaves some host without an address.
EditionDefaults LoopbackDefaults();

// A fresh directory that is the current directory while the object lives.
class ScopedTempCwd {
 public:
  ScopedTempCwd();
  ~ScopedTempCwd();
  ScopedTempCwd(const ScopedTempCwd&) = delete;
  ScopedTempCwd& operator=(const ScopedTempCwd&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  std::string previous_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
bool IsRoot();

// Lines joined with CR LF, each one ended by it.
std::string CrLf(const std::vector<std::string>& lines);

// A host in a network namespace of its own that never answers an echo
// request: a veth pair to a namespace with icmp_echo_ignore_all set. Names and
// the /30 prefix are unique per process; everything is removed again by the
// destructor. Needs root; Ready() is false when the set-up failed.
class SilentNamespaceHost {
 public:
  SilentNamespaceHost();
  ~SilentNamespaceHost();
  SilentNamespaceHost(const SilentNamespaceHost&) = delete;
  SilentNamespaceHost& operator=(const SilentNamespaceHost&) = delete;

  bool Ready() const { return ready_; }
  const std::string& Address() const { return address_; }  // the silent host
  const std::string& Error() const { return error_; }

 private:
  bool Run(const std::string& command);

  std::string namespace_;
  std::string veth_;
  std::string prefix_;
  std::string address_;
  std::string error_;
  bool routeAdded_ = false;
  bool ready_ = false;
};

}  // namespace pingard::test
