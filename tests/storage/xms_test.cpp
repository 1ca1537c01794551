#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "runtime/exit.h"
#include "storage/xms.h"
#include "tests/runtime/halt_code.h"

namespace kalmir {
namespace {

using testing_support::haltCode;

class Xms : public ::testing::Test {
protected:
    void SetUp() override { usePool(4u << 20); }

    void usePool(std::uint32_t bytes) {
        // The reset comes first, so the pool size and driver flag written next are what the test
        // starts from.
        resetXms();
        xmsState.poolBytes = bytes;
        xmsState.driverPresent = bytes > 0;
    }

    // Held by pointer so that references handed out by newBlock stay valid when the vector grows.
    std::vector<std::unique_ptr<XmsBlock>> blocks;
    XmsBlock& newBlock() { return *blocks.emplace_back(std::make_unique<XmsBlock>()); }
};

TEST_F(Xms, SizesAreRoundedUpByOneKilobyte) {
    struct Case {
        std::uint32_t size;
        std::uint32_t blockSize;
    };
    // A block takes size / 1024 + 1 kilobytes in whole-number division, so an exact multiple still
    // gains one: 1024 gives 2 KB, 1023 and 0 give 1 KB, and 192000 gives 187 + 1.
    const Case cases[] = {{174080, 171 * 1024}, {192000, 188 * 1024}, {1024, 2 * 1024}, {1023, 1024}, {0, 1024}};
    for (const Case& c : cases) {
        XmsBlock& b = newBlock();
        xmsAllocate(b, c.size);
        EXPECT_EQ(b.blockSize, c.blockSize) << c.size;
        EXPECT_NE(b.handle, 0);
    }
    EXPECT_EQ(xmsState.slotCount, 5);
    EXPECT_EQ(xmsState.registry[5].handle, blocks[4]->handle);
    EXPECT_EQ(blocks[4]->slot, 5);
}

TEST_F(Xms, FreeMemoryCheckAgainstTheSizeAskedFor) {
    // The check compares the free bytes with the size itself, not with the rounded size.
    usePool(171 * 1024);
    XmsBlock& fits = newBlock();
    EXPECT_EQ(haltCode([&] { xmsAllocate(fits, 174080); }), -1);

    // Exactly the size free passes the check; the driver then refuses the extra kilobyte.
    usePool(170 * 1024);
    XmsBlock& exact = newBlock();
    EXPECT_EQ(haltCode([&] { xmsAllocate(exact, 170 * 1024); }), 1000 + 0xA0);

    usePool(170 * 1024);
    XmsBlock& tooBig = newBlock();
    EXPECT_EQ(haltCode([&] { xmsAllocate(tooBig, 170 * 1024 + 1); }), 1001);
}

TEST_F(Xms, NoDriverEndsTheFirstAllocationWith1001) {
    usePool(0);
    EXPECT_EQ(xmsFreeBytes(), 0u);
    XmsBlock& b = newBlock();
    EXPECT_EQ(haltCode([&] { xmsAllocate(b, 1); }), 1001);
}

TEST_F(Xms, TheThousandAndFirstBlockEndsWith1003) {
    usePool(2u << 20);
    // A size of 0 still takes 1 KB, so these blocks use 1000 of the 2048 KB and the next one fails
    // for want of a slot, not of memory.
    for (int i = 0; i < 1000; ++i) xmsAllocate(newBlock(), 0);
    EXPECT_EQ(xmsState.slotCount, 1000);
    XmsBlock& extra = newBlock();
    EXPECT_EQ(haltCode([&] { xmsAllocate(extra, 0); }), 1003);
}

TEST_F(Xms, MovesUpTo65000BytesThroughTheTransferBuffer) {
    XmsBlock& b = newBlock();
    xmsAllocate(b, 192000);
    for (std::size_t i = 0; i < kMaxXmsMove; ++i) transferBuffer.pixels[i] = static_cast<std::uint8_t>(i * 7);
    EXPECT_EQ(haltCode([&] { xmsStore(b, 100000, kMaxXmsMove); }), -1);
    // Cleared so that the pattern can only come back from the block, not from what the store left
    // in the buffer.
    std::fill(transferBuffer.pixels.begin(), transferBuffer.pixels.end(), std::uint8_t{0});
    EXPECT_EQ(haltCode([&] { xmsFetch(b, 100000, kMaxXmsMove); }), -1);
    for (std::size_t i = 0; i < kMaxXmsMove; ++i) ASSERT_EQ(transferBuffer.pixels[i], static_cast<std::uint8_t>(i * 7));
    EXPECT_EQ(haltCode([&] { xmsFetch(b, 0, 65001); }), 1002);
    EXPECT_EQ(haltCode([&] { xmsStore(b, 0, 65001); }), 1002);
    // Odd lengths pass unchanged.
    EXPECT_EQ(haltCode([&] { xmsFetch(b, 1, 3); }), -1);
}

TEST_F(Xms, MovesOutsideTheBlockAreRefusedWithTheDriverCodes) {
    XmsBlock& b = newBlock();
    xmsAllocate(b, 4000);  // 4 KB
    struct Case {
        const char* what;
        bool fetch;
        std::uint32_t offset;
        std::uint16_t length;
        int code;
    };
    // The block has 4000 / 1024 + 1 = 4 KB, or 4096 bytes. Offset 4096 is accepted with length 0,
    // while 4097 is refused for its offset, not its length; 4000 + 96 just fits and 4095 + 2 does
    // not.
    const Case cases[] = {
        {"fetch, offset past the block", true, 4097, 1, 1000 + 0xA4},
        {"store, offset past the block", false, 4097, 1, 1000 + 0xA6},
        {"fetch, length past the end", true, 4000, 200, 1000 + 0xA7},
        {"store, length past the end", false, 4095, 2, 1000 + 0xA7},
        {"fetch up to the last byte", true, 4000, 96, -1},
        {"empty move at the end", false, 4096, 0, -1},
    };
    for (const Case& c : cases) {
        const int code = haltCode([&] { c.fetch ? xmsFetch(b, c.offset, c.length) : xmsStore(b, c.offset, c.length); });
        EXPECT_EQ(code, c.code) << c.what;
    }
    XmsBlock never;
    EXPECT_EQ(haltCode([&] { xmsFetch(never, 0, 1); }), 1000 + 0xA3);
    EXPECT_EQ(haltCode([&] { xmsStore(never, 0, 1); }), 1000 + 0xA5);
}

TEST_F(Xms, FreeAllDoesNotDependOnTheCallersRecords) {
    {
        // The record is destroyed before xmsFreeAll runs, so the release must work from the
        // registry alone. 5000 / 1024 + 1 gives the 5 KB expected back.
        XmsBlock gone;
        xmsAllocate(gone, 5000);
    }
    const std::uint32_t before = xmsFreeBytes();
    xmsFreeAll();
    EXPECT_EQ(xmsFreeBytes(), before + 5 * 1024);
}

TEST_F(Xms, FreeAllReleasesEveryRegisteredBlock) {
    XmsBlock& a = newBlock();
    XmsBlock& b = newBlock();
    xmsAllocate(a, 10000);
    xmsAllocate(b, 20000);
    const std::uint32_t before = xmsFreeBytes();
    xmsFreeAll();
    EXPECT_EQ(xmsFreeBytes(), before + a.blockSize + b.blockSize);
    EXPECT_EQ(xmsState.registry[1].handle, 0);
    EXPECT_EQ(xmsState.registry[2].handle, 0);
    // A freed handle is the driver's business again: moves on it are refused.
    EXPECT_EQ(haltCode([&] { xmsFetch(a, 0, 1); }), 1000 + 0xA3);
}

// One block freed: its bytes and its handle come back (the next allocation takes the handle),
// the other blocks stay, a second free or one of a block never allocated changes nothing.
TEST_F(Xms, FreeReleasesOneBlockAndItsHandle) {
    XmsBlock& a = newBlock();
    XmsBlock& b = newBlock();
    xmsAllocate(a, 300000);
    xmsAllocate(b, 1000);
    const std::uint16_t handle = a.handle;
    const std::uint32_t before = xmsFreeBytes();
    const std::uint32_t size = a.blockSize;
    xmsFree(a);
    EXPECT_EQ(xmsFreeBytes(), before + size);
    EXPECT_EQ(a.handle, 0);
    EXPECT_EQ(xmsState.registry[1].handle, 0);
    EXPECT_EQ(xmsState.registry[2].handle, b.handle);
    xmsFree(a);
    XmsBlock never;
    xmsFree(never);
    EXPECT_EQ(xmsFreeBytes(), before + size);
    XmsBlock& c = newBlock();
    xmsAllocate(c, 300000);
    EXPECT_EQ(c.handle, handle);
    EXPECT_EQ(xmsFreeBytes(), before);
    xmsFreeAll();
    EXPECT_EQ(xmsState.usedBytes, 0u);
}

TEST_F(Xms, InitReservesTheTransferBufferAndRegistersTheCleanUp) {
    resetExit();
    // Emptied first, so the size check below shows that xmsInit itself reserved the pixels.
    transferBuffer = Bitmap{};
    xmsInit();
    EXPECT_EQ(transferBuffer.pixels.size(), kTransferDataBytes);
    ASSERT_EQ(exitState.chain.size(), 1u);
    EXPECT_EQ(exitState.chain[0], &xmsFreeAll);
    EXPECT_EQ(xmsState.slotCount, 0);
    resetExit();
}

}  // namespace
}  // namespace kalmir
