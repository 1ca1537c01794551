#pragma once
// Extended-memory blocks, kept in ordinary memory with the rules of an XMS driver: sizes in
// whole kilobytes, a pool of limited size (platform::xmsPoolBytes, 0 = no driver), at most
// 1,000 blocks, moves of at most 65,000 bytes through the one transfer buffer.
#include <array>
#include <cstdint>
#include <vector>

#include "storage/bitmap.h"

namespace kalmir {

inline constexpr std::size_t kTransferBufferBytes = 65010;   // head of 4 bytes + data area
inline constexpr std::size_t kTransferDataBytes = kTransferBufferBytes - 4;
inline constexpr std::uint16_t kMaxXmsMove = 65000;
inline constexpr std::uint16_t kMaxXmsBlocks = 1000;

// XMS service error numbers (the exit code is 1000 + number).
inline constexpr std::uint8_t kXmsErrorNoMemory = 1;
inline constexpr std::uint8_t kXmsErrorMoveTooLong = 2;
inline constexpr std::uint8_t kXmsErrorTooManyBlocks = 3;
// Driver error codes.
inline constexpr std::uint8_t kXmsErrorBadSourceHandle = 0xA3;
inline constexpr std::uint8_t kXmsErrorBadSourceOffset = 0xA4;
inline constexpr std::uint8_t kXmsErrorBadDestHandle = 0xA5;
inline constexpr std::uint8_t kXmsErrorBadDestOffset = 0xA6;
inline constexpr std::uint8_t kXmsErrorBadLength = 0xA7;

struct XmsBlock {
    std::uint16_t slot = 0;        // registry number, 1..1000; 0 = not allocated
    std::uint32_t blockSize = 0;   // bytes, a whole number of kilobytes
    std::uint16_t handle = 0;      // driver handle; 0 = none
};

struct XmsState {
    bool driverPresent = false;
    std::uint32_t poolBytes = 0;                    // the pool's size
    std::uint32_t usedBytes = 0;                    // bytes held by allocated blocks
    // 1-based. The registry keeps its own copy of each block record, so a caller's record may
    // move or die without leaving the clean-up a dangling reference.
    std::array<XmsBlock, kMaxXmsBlocks + 1> registry{};
    std::uint16_t slotCount = 0;
    std::vector<std::vector<std::uint8_t>> memory;  // indexed by handle − 1
};

extern XmsState xmsState;

// The one conventional buffer through which every move passes; also used as scratch space
// for drawing. Its pixels vector is the data area, kTransferDataBytes long.
extern Bitmap transferBuffer;

// Empties the registry and reserves a fresh transfer buffer; no driver until one is detected
// (tests set the pool themselves). Frees nothing.
void resetXms();

// Service initialisation: resetXms, detects the "driver" (a pool of platform::xmsPoolBytes
// bytes), registers xmsFreeAll.
void xmsInit();

// The largest free block in bytes, or 0.
std::uint32_t xmsFreeBytes();

// Allocates and registers `block` (size div 1024 + 1 kilobytes); ends the program on failure.
void xmsAllocate(XmsBlock& block, std::uint32_t size);

// Copies `length` bytes between the block at `offset` and the transfer buffer's data area.
void xmsFetch(const XmsBlock& block, std::uint32_t offset, std::uint16_t length);
void xmsStore(const XmsBlock& block, std::uint32_t offset, std::uint16_t length);

// Frees one block (the driver's function 0Ah) and clears `block`; its registry slot stays taken.
// A block not allocated is left alone.
void xmsFree(XmsBlock& block);

// Clean-up step: frees every registered block.
void xmsFreeAll();

// Ends the program with code 1000 + number.
[[noreturn]] void xmsError(std::uint8_t number);

}  // namespace kalmir
