// AddressSanitizer's defaults for the fuzz targets, also when a target is started by hand. Freed
// memory waits in a quarantine to catch late uses; the default quarantine (256 MiB) and stack
// depth make a long run grow towards libFuzzer's memory limit and stop on a false out-of-memory,
// while a use after free in these targets comes within a handful of allocations of the free.
// ASAN_OPTIONS given in the environment still take precedence.
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=16:malloc_context_size=8";
}
