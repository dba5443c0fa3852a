// The gallery is run by people from a sanitizer build as well as by its
// test: the system libraries it draws with keep caches for the life of the
// process, which the leak check would otherwise count at exit and turn
// into exit status 1. Same list as testing/lsan.supp, which the tests use.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libpango\n"
         "leak:libharfbuzz.so\n"
         "leak:libcairo.so\n";
}
