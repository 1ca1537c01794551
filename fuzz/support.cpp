// The link-time wrappers of fopen and fclose (see fuzz_support.h): every handle the readers
// open is remembered until they close it.
#include "fuzz/fuzz_support.h"

extern "C" std::FILE* __wrap_fopen(const char* path, const char* mode) {
    std::FILE* f = __real_fopen(path, mode);
    if (f) kalmir::fuzz::openFiles().insert(f);
    return f;
}

extern "C" int __wrap_fclose(std::FILE* file) {
    kalmir::fuzz::openFiles().erase(file);
    return __real_fclose(file);
}
