#pragma once
// Reading a "Files" archive's directory from its bytes in memory, for the tools and fuzzing.
// The reader's own path (openVirtualFile) works on the file and does not use this.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kalmir {

struct ArchiveEntry {
    std::uint8_t nameLength = 0;      // the length byte as stored (the reader never matches > 12)
    std::string name;                 // the first min(nameLength, 12) name bytes
    std::uint32_t offset = 0;         // from the start of the member data
    std::uint32_t size = 0;
    std::uint16_t attributes = 0;
};

struct ArchiveDirectory {
    std::uint16_t entryCount = 0;
    std::uint32_t dataStart = 0;      // as the reader computes it
    std::vector<ArchiveEntry> entries;
};

struct ArchiveListing {
    std::optional<ArchiveDirectory> directory;
    std::string error;                // one line, when directory is empty
};

// The directory of the archive image `image`, or why it is not one.
ArchiveListing readArchiveDirectory(std::span<const std::uint8_t> image);

// The index of the entry the reader opens for `name` (first match, a..z folded), if any.
std::optional<std::size_t> findArchiveEntry(const ArchiveDirectory& directory, std::string_view name);

// The bytes of `entry` inside `image`, or nothing when they lie outside it.
std::optional<std::span<const std::uint8_t>> memberBytes(std::span<const std::uint8_t> image,
                                                         const ArchiveDirectory& directory,
                                                         const ArchiveEntry& entry);

}  // namespace kalmir
