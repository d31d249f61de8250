// Linked into the test programs of code that allocates voxel storage: under AddressSanitizer
// every fresh block is filled with a non-zero pattern (the default fills only its first 4 KiB),
// so code that reads voxels it never wrote fails its tests instead of finding zeros by luck.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "max_malloc_fill_size=1073741824:malloc_fill_byte=190"; }
#endif
