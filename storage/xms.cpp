#include "storage/xms.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "runtime/exit.h"

namespace kalmir {

XmsState xmsState;
Bitmap transferBuffer;

namespace {

constexpr std::uint32_t kKilobyte = 1024;
constexpr std::uint8_t kDriverAllAllocated = 0xA0;

// The driver's own record of a handle: its memory, or nothing once freed or never given.
std::vector<std::uint8_t>* driverBlock(std::uint16_t handle) {
    if (handle == 0 || handle > xmsState.memory.size()) return nullptr;
    std::vector<std::uint8_t>& m = xmsState.memory[handle - 1u];
    return m.empty() ? nullptr : &m;
}

// One move between a block and the transfer buffer's data area. The checks are the driver's:
// a missing handle, an offset past the block or a length running past it is refused with the
// driver's error code, so no move ever touches memory outside the block.
void move(const XmsBlock& block, std::uint32_t offset, std::uint16_t length, bool fetch) {
    if (length > kMaxXmsMove) xmsError(kXmsErrorMoveTooLong);
    std::vector<std::uint8_t>* memory = driverBlock(block.handle);
    if (!memory) xmsError(fetch ? kXmsErrorBadSourceHandle : kXmsErrorBadDestHandle);
    if (offset > memory->size()) xmsError(fetch ? kXmsErrorBadSourceOffset : kXmsErrorBadDestOffset);
    if (std::size_t{offset} + length > memory->size() || length > transferBuffer.pixels.size()) {
        xmsError(kXmsErrorBadLength);
    }
    if (length == 0) return;
    std::uint8_t* blockBytes = memory->data() + offset;
    std::uint8_t* dataArea = transferBuffer.pixels.data();
    if (fetch) {
        std::memcpy(dataArea, blockBytes, length);
    } else {
        std::memcpy(blockBytes, dataArea, length);
    }
}

}  // namespace

void resetXms() {
    xmsState = XmsState{};
    transferBuffer = Bitmap{0, 0, std::vector<std::uint8_t>(kTransferDataBytes, 0)};
}

void xmsInit() {
    resetXms();
    registerCleanup(xmsFreeAll);
    xmsState.poolBytes = platform::xmsPoolBytes();
    xmsState.driverPresent = xmsState.poolBytes > 0;
}

std::uint32_t xmsFreeBytes() {
    if (!xmsState.driverPresent) return 0;
    // The driver answers in whole kilobytes.
    const std::uint32_t free = xmsState.poolBytes > xmsState.usedBytes ? xmsState.poolBytes - xmsState.usedBytes : 0;
    return free / kKilobyte * kKilobyte;
}

void xmsAllocate(XmsBlock& block, std::uint32_t size) {
    // Always one kilobyte more than the whole kilobytes of the size, as the original rounds.
    const std::uint32_t kb = size / kKilobyte + 1;
    if (xmsFreeBytes() < size) xmsError(kXmsErrorNoMemory);
    const std::uint64_t bytes = std::uint64_t{kb} * kKilobyte;
    if (bytes > std::uint64_t{xmsFreeBytes()} || kb > 0xFFFF) xmsError(kDriverAllAllocated);
    // The driver hands out the first free handle.
    std::size_t index = 0;
    while (index < xmsState.memory.size() && !xmsState.memory[index].empty()) ++index;
    if (index == xmsState.memory.size()) xmsState.memory.emplace_back();
    xmsState.memory[index].assign(static_cast<std::size_t>(bytes), 0);
    xmsState.usedBytes += static_cast<std::uint32_t>(bytes);
    block.blockSize = static_cast<std::uint32_t>(bytes);
    block.handle = static_cast<std::uint16_t>(index + 1);
    if (xmsState.slotCount >= kMaxXmsBlocks) xmsError(kXmsErrorTooManyBlocks);
    ++xmsState.slotCount;
    block.slot = xmsState.slotCount;
    xmsState.registry[xmsState.slotCount] = block;
}

void xmsFetch(const XmsBlock& block, std::uint32_t offset, std::uint16_t length) { move(block, offset, length, true); }

void xmsStore(const XmsBlock& block, std::uint32_t offset, std::uint16_t length) { move(block, offset, length, false); }

void xmsFree(XmsBlock& block) {
    if (block.slot == 0 || block.slot > xmsState.slotCount) return;
    XmsBlock& registered = xmsState.registry[block.slot];
    if (registered.handle == 0 || registered.handle != block.handle) return;
    if (std::vector<std::uint8_t>* memory = driverBlock(registered.handle)) {
        xmsState.usedBytes -= static_cast<std::uint32_t>(std::min<std::size_t>(memory->size(), xmsState.usedBytes));
        std::vector<std::uint8_t>().swap(*memory);
    }
    registered = XmsBlock{};
    block = XmsBlock{};
}

void xmsFreeAll() {
    for (std::uint16_t i = 1; i <= xmsState.slotCount; ++i) {
        XmsBlock& block = xmsState.registry[i];
        if (block.handle == 0 || block.blockSize == 0) continue;
        if (std::vector<std::uint8_t>* memory = driverBlock(block.handle)) {
            xmsState.usedBytes -= static_cast<std::uint32_t>(std::min<std::size_t>(memory->size(), xmsState.usedBytes));
            std::vector<std::uint8_t>().swap(*memory);
        }
        block = XmsBlock{};
    }
}

void xmsError(std::uint8_t number) { haltProgram(static_cast<std::int16_t>(kExitXmsBase + number)); }

}  // namespace kalmir
