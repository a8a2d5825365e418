// Suppressions for sanitizer builds of the programs and tests that run Qt.
// Qt and the system libraries under it are not built with the sanitizers: the
// synchronisation inside them (mutexes over futexes, atomics, the image thread
// pool) is invisible to ThreadSanitizer, so every hand-over through Qt would be
// reported as a race; and the D-Bus library keeps buffers for the life of the
// process. Reports with a frame in those libraries are left out; our own code
// is still checked. The runtimes call these hooks at start; without a sanitizer
// nothing calls them.

extern "C" const char* __tsan_default_suppressions() {
  return "race:libQt6Core.so\n"
         "race:libQt6Gui.so\n"
         "race:libQt6Widgets.so\n"
         "race:libQt6Svg.so\n"
         "race:libQt6DBus.so\n"
         "race:libQt6XcbQpa.so\n"
         "race:libqxcb.so\n"
         "race:libqoffscreen.so\n"
         "race:libglib-2.0.so\n"
         "race:libdbus-1.so\n"
         "race:libfontconfig.so\n"
         "race:libfreetype.so\n"
         // The metrics server's library stamps the Date of its own
         // answers with gmtime() (metrics/sanitizer_defaults.cpp).
         "race:gmtime\n"
         // The D-Bus library's own two locks, taken in both orders on Qt's
         // D-Bus thread.
         "deadlock:libdbus-1.so\n";
}

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}
