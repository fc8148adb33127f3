// Runtime options of the sanitizers, read by their runtimes at start-up. Options given in
// ASAN_OPTIONS, LSAN_OPTIONS or UBSAN_OPTIONS are applied after these and win.

extern "C" {

// abort_on_error: a report ends the program at once, so its test fails.
// fast_unwind_on_malloc=0: GLib and Qt are built without frame pointers; the fast unwinder would
// stop at their frames, leaving allocation stacks too short to tell a library's leak from ours
// (and for the suppressions to match). malloc_context_size=16: the slow unwinder is most of the
// CPU time of a sanitized test (two thirds of the busiest ones), and its cost grows with every
// frame kept; 16 frames name our code above Qt's and reach every library the suppressions name.
// redzone=256: this runtime notes where each thread's block of a library's thread-local variables
// lies, and it guesses from the block's address: one that starts 16 bytes into a page is taken to
// have an old C library's header just before it, whose two words give its bounds. Our C library
// takes those blocks from malloc, so the two words are the heap's own chunk header, read as a
// range of many gigabytes from a small made-up address, and the leak check at exit scans it and
// dies ("Tracer caught signal 11"). Red zones of 256 bytes or more leave every heap block at a
// multiple of 64 bytes, never 16 bytes into a page, so the guess is never made; the blocks are
// still reached through the heap, which the check scans anyway. Turning the interception off would
// end the guessing too, but it stays on: without it a sign-out's keyring removals were seen going
// unanswered.
__attribute__((used, visibility("default"))) const char *__asan_default_options()
{
    return "detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0:malloc_context_size=16:redzone=256";
}

__attribute__((used, visibility("default"))) const char *__lsan_default_options()
{
    return "suppressions=" ZELMOR_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

__attribute__((used, visibility("default"))) const char *__ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}
}
