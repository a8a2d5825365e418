// Whether the tests run in a sanitizer build.
#pragma once

namespace pingard::testbuild {

// True in the AddressSanitizer and ThreadSanitizer builds, whose own
// bookkeeping makes resident memory grow and slows the program many times
// (ThreadSanitizer also sleeps a second in a process's exit to catch races
// at exit).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

// What a sanitizer runtime adds to the end of a process (ThreadSanitizer's
// sleep in exit), on top of a bound the program itself must keep.
inline constexpr int kSanitizerExitAllowanceMs = kSanitizedBuild ? 2000 : 0;

}  // namespace pingard::testbuild
