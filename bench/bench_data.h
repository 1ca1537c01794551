#pragma once
// Inputs shared by the benchmarks: blocks of text, image-like and random bytes of the size the
// archives use, the demo issue's article blocks, and the demo module (or a stand-in).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kalmir::bench {

using Bytes = std::vector<std::uint8_t>;

// Method 1 stays below 32,768 bytes, so every method gets blocks of this size.
inline constexpr std::size_t kBlockBytes = 32000;

// The folder the demo issue is built into (scripts/build-issue BUILD) and the sources.
std::filesystem::path issueDir();
std::filesystem::path articleSourceDir();

// The demo articles as Polish prose in code page 852, repeated to kBlockBytes.
const Bytes& textBlock();
// 8-bit pixels with gradients, flat areas, dithering and edges, like the title picture.
const Bytes& imageBlock();
// Uniform random bytes (fixed seed).
const Bytes& randomBlock();

// Every text block of every demo article, as the issue builder splits them.
const std::vector<Bytes>& articleBlocks();

// The demo module KALMIR#1.MUS when the issue has been built, else empty.
Bytes demoModule();
// A stand-in module made here: four channels busy on every row, looped samples.
Bytes madeModule();

Bytes readFile(const std::filesystem::path& path);

}  // namespace kalmir::bench
