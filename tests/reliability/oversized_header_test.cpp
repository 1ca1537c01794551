// Headers that promise more than the file holds must not make a reader reserve it up front.
// Found by the fuzz target spp_decoders: an 805-byte "Graphics 8-bit" file announcing
// 65,535 × 65,535 pixels made spptool's picture decoder allocate 4 GB before it found the
// file short. The file is tests/reliability/data/picture-header-65535x65535.spp.
//
// Open: an 87-byte indexed PNG announcing 30,000 × 30,000 pixels
// (tests/reliability/data/png-header-30000x30000.png) makes spptool's PNG input reserve
// 900 MB before libspng finds the image data missing. The test is disabled until the PNG input
// decodes row by row (or bounds the image size); run it with --gtest_also_run_disabled_tests.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>
#include <vector>

#include "graphics/graphics.h"
#include "graphics/loaders.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "runtime/exit.h"
#include "storage/virtual_file.h"
#include "storage/xms.h"
#include "tools/kinds/image_codecs.h"
#include "tools/png.h"
#include "tests/runtime/halt_code.h"

namespace {

// While set, a single allocation above this many bytes fails as if memory were exhausted.
std::atomic<std::size_t> allocationLimit{0};

}  // namespace

void* operator new(std::size_t size) {
    const std::size_t limit = allocationLimit.load();
    if (limit != 0 && size > limit) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// The replaced operator new takes its memory from malloc, so free is the matching release.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace kalmir {
namespace {

const std::filesystem::path kHugePicture =
    std::filesystem::path(KALMIR_SOURCE_DIR) / "tests/reliability/data/picture-header-65535x65535.spp";

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct AllocationLimit {
    explicit AllocationLimit(std::size_t bytes) { allocationLimit = bytes; }
    ~AllocationLimit() { allocationLimit = 0; }
};

constexpr std::size_t kLargestFairAllocation = 64u << 20;

TEST(OversizedHeader, SpptoolRefusesAShortPictureWithoutReservingItsPixels) {
    const auto file = readFile(kHugePicture);
    ASSERT_EQ(file.size(), 805u);
    AllocationLimit limit(kLargestFairAllocation);
    try {
        tools::decodePictureSpp(file);
        ADD_FAILURE() << "a picture without its pixels was accepted";
    } catch (const std::bad_alloc&) {
        ADD_FAILURE() << "the decoder asked for more than 64 MB for an 805-byte file";
    } catch (const std::runtime_error&) {
        // The one-line error of a short file.
    }
}

TEST(OversizedHeader, SpptoolRefusesAShortPngWithoutReservingItsPixels) {
    const auto file = readFile(std::filesystem::path(KALMIR_SOURCE_DIR) / "tests/reliability/data/png-header-30000x30000.png");
    ASSERT_EQ(file.size(), 87u);
    AllocationLimit limit(kLargestFairAllocation);
    try {
        tools::decodeIndexedPng(file, "png-header-30000x30000.png");
        ADD_FAILURE() << "a PNG without its pixels was accepted";
    } catch (const std::bad_alloc&) {
        ADD_FAILURE() << "the PNG input asked for more than 64 MB for an 87-byte file";
    } catch (const std::runtime_error&) {
    }
}

TEST(OversizedHeader, TheReaderAnswersNotEnoughExtendedMemory) {
    platform::headless::reset(platform::headless::Options{});
    exitInit();
    xmsInit();
    graphicsInit();
    resetArchive();
    Picture picture;
    AllocationLimit limit(kLargestFairAllocation);
    LoadResult result = LoadResult::Loaded;
    const int code = testing_support::haltCode([&] { result = loadPicture(kHugePicture.string(), picture); });
    ASSERT_EQ(code, -1) << "ended with code " << code;
    EXPECT_EQ(result, LoadResult::NotEnoughMemory);
    EXPECT_EQ(picture.pixels.slot, 0) << "no extended memory is taken for a refused picture";
}

}  // namespace
}  // namespace kalmir
