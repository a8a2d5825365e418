// ThreadSanitizer's suppression for the programs and tests that run the
// metrics server without Qt (the Qt programs carry the same line in theirs).
// civetweb, as Debian builds it and not with the sanitizer, stamps the Date
// header of the answers it makes itself (an error page, a request that ran
// out of time) with gmtime(), whose result lives in one buffer for the whole
// process: threads answering at once write it together, at worst garbling
// that header. Our own answers send their headers one at a time
// (metrics_server.cpp); these are the library's, which no lock of ours can
// reach. Only reports whose stack passes through gmtime are left out. The
// runtime calls this hook at start; without the sanitizer nothing does.
extern "C" const char* __tsan_default_suppressions() {
  return "race:gmtime\n";
}
