// Leak checking of the GL test binary.

// Mesa's software driver (swrast_dri, llvmpipe) loses 48 bytes each time a
// display list holding a long primitive is compiled, whether or not the list
// is deleted. The leak is the driver's own, so it is not reported; leaks of
// our code are.
extern "C" const char* __lsan_default_suppressions() { return "leak:swrast_dri.so\n"; }
