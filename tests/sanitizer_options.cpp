// The emulated processor's library (Unicorn 2.0.1) keeps a few buffers of its
// code cache to the end of the process; they are its own, not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libunicorn.so\n";
}

// The table of suppressions used, which LeakSanitizer prints at the end of
// every run, says nothing about the program under test.
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
