#pragma once
// Forced into every source of the web build. Debian's Emscripten (3.1.6) ships the C++ library
// of LLVM 13, which lacks parts of C++20: the std::ranges algorithms and views, std::bit_cast,
// <format>. The reader's code does without them, so nothing is needed here yet; should a
// source ever need one, its stand-in goes here under the standard name, and both builds keep
// the same source.
