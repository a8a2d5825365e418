#include "reset/library_loader.h"

#include <dlfcn.h>

#include <mutex>

namespace pingard {

namespace {

// One library: RTLD_LOCAL keeps its symbols out of the global scope (nothing
// else may bind to them by accident); it is never closed, since callbacks and
// library-internal threads may outlive any one session.
class LibraryHandle {
 public:
  explicit LibraryHandle(const char* soname) : soname_(soname) {
    handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  }
  bool Loaded() const { return handle_ != nullptr; }

  // Fills pointer; false (and the reason in problem) when the symbol is missing.
  template <typename Function>
  bool Find(Function& pointer, const char* name, std::string& problem) const {
    if (!handle_) {
      problem = std::string("cannot load ") + soname_;
      return false;
    }
    void* symbol = ::dlsym(handle_, name);
    if (!symbol) {
      problem = std::string("cannot find ") + name + " in " + soname_;
      return false;
    }
    pointer = reinterpret_cast<Function>(symbol);
    return true;
  }

 private:
  const char* soname_;
  void* handle_ = nullptr;
};

#define PINGARD_FIND(library, name) ok = ok && library.Find(table.name, #name, problem);

struct SshLoad {
  SshLibrary table;
  std::string problem;
  bool ok = true;
};

struct HttpLoad {
  HttpLibrary table;
  std::string problem;
  bool ok = true;
};

const SshLoad& SshOnce() {
  static std::once_flag once;
  static SshLoad load;
  std::call_once(once, [] {
    const LibraryHandle ssh(kSshLibraryName);
    SshLibrary& table = load.table;
    std::string& problem = load.problem;
    bool& ok = load.ok;
#define PINGARD_FIND_SSH(name) PINGARD_FIND(ssh, name)
    PINGARD_SSH_FUNCTIONS(PINGARD_FIND_SSH)
#undef PINGARD_FIND_SSH
  });
  return load;
}

const HttpLoad& HttpOnce() {
  static std::once_flag once;
  static HttpLoad load;
  std::call_once(once, [] {
    const LibraryHandle curl(kCurlLibraryName);
    const LibraryHandle ssl(kSslLibraryName);
    const LibraryHandle crypto(kCryptoLibraryName);
    HttpLibrary& table = load.table;
    std::string& problem = load.problem;
    bool& ok = load.ok;
#define PINGARD_FIND_CURL(name) PINGARD_FIND(curl, name)
#define PINGARD_FIND_SSL(name) PINGARD_FIND(ssl, name)
#define PINGARD_FIND_CRYPTO(name) PINGARD_FIND(crypto, name)
    PINGARD_CURL_FUNCTIONS(PINGARD_FIND_CURL)
    PINGARD_SSL_FUNCTIONS(PINGARD_FIND_SSL)
    PINGARD_CRYPTO_FUNCTIONS(PINGARD_FIND_CRYPTO)
#undef PINGARD_FIND_CURL
#undef PINGARD_FIND_SSL
#undef PINGARD_FIND_CRYPTO
    // Before any thread uses curl, and only once per process.
    if (ok) table.curl_global_init(CURL_GLOBAL_DEFAULT);
  });
  return load;
}

#undef PINGARD_FIND

}  // namespace

const SshLibrary* LoadSshLibrary(std::string& problem) {
  const SshLoad& load = SshOnce();
  problem = load.problem;
  return load.ok ? &load.table : nullptr;
}

const HttpLibrary* LoadHttpLibrary(std::string& problem) {
  const HttpLoad& load = HttpOnce();
  problem = load.problem;
  return load.ok ? &load.table : nullptr;
}

}  // namespace pingard
