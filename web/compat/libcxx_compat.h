#pragma once
// Forced into every source of the web build. Debian's Emscripten ships the C++ library of
// LLVM 13, which lacks the parts of C++20 listed here; this adds them in their standard
// names, so the reader's sources stay the same in both builds.
