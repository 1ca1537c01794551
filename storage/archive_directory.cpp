#include "storage/archive_directory.h"

#include "storage/spp_header.h"
#include "storage/virtual_file.h"

namespace kalmir {

ArchiveListing readArchiveDirectory(std::span<const std::uint8_t> image) {
    ArchiveListing result;
    if (image.size() < kArchiveHeaderBytes) {
        result.error = "too short for an archive header (" + std::to_string(image.size()) + " bytes)";
        return result;
    }
    if (!headerMatches(image, kTagFiles)) {
        result.error = "not a \"Files\" archive (wrong magic or type tag)";
        return result;
    }
    ArchiveDirectory dir;
    dir.entryCount = readLe16(image, kArchiveEntryCountOffset);
    // As the reader computes it: the directory's length in 16 bits.
    dir.dataStart = kArchiveHeaderBytes + static_cast<std::uint16_t>(dir.entryCount * kDirectoryEntryBytes);
    const std::size_t directoryEnd = kArchiveHeaderBytes + std::size_t{dir.entryCount} * kDirectoryEntryBytes;
    if (directoryEnd > image.size()) {
        result.error = "the directory of " + std::to_string(dir.entryCount) + " entries runs past the end of the file";
        return result;
    }
    dir.entries.reserve(dir.entryCount);
    for (std::size_t i = 0; i < dir.entryCount; ++i) {
        const auto e = image.subspan(kArchiveHeaderBytes + i * kDirectoryEntryBytes, kDirectoryEntryBytes);
        ArchiveEntry entry;
        entry.nameLength = e[kEntryNameLengthOffset];
        const std::size_t n = std::min<std::size_t>(e[0], kMaxMemberName);
        entry.name.assign(reinterpret_cast<const char*>(e.data() + kEntryNameOffset), n);
        entry.offset = readLe32(e, kEntryDataOffsetOffset);
        entry.size = readLe32(e, kEntrySizeOffset);
        entry.attributes = readLe16(e, kEntryAttributesOffset);
        dir.entries.push_back(std::move(entry));
    }
    result.directory = std::move(dir);
    return result;
}

std::optional<std::size_t> findArchiveEntry(const ArchiveDirectory& directory, std::string_view name) {
    std::array<std::uint8_t, kDirectoryEntryBytes> raw{};
    for (std::size_t i = 0; i < directory.entries.size(); ++i) {
        const ArchiveEntry& e = directory.entries[i];
        raw.fill(0);
        raw[kEntryNameLengthOffset] = e.nameLength;
        std::copy(e.name.begin(), e.name.end(), raw.begin() + kEntryNameOffset);
        if (memberNameMatches(raw, name)) return i;
    }
    return std::nullopt;
}

std::optional<std::span<const std::uint8_t>> memberBytes(std::span<const std::uint8_t> image,
                                                         const ArchiveDirectory& directory,
                                                         const ArchiveEntry& entry) {
    const std::uint64_t start = std::uint64_t{directory.dataStart} + entry.offset;
    // The first test keeps the subtraction from wrapping. An empty member that starts exactly at
    // the image's end passes and gives an empty span.
    if (start > image.size() || entry.size > image.size() - start) return std::nullopt;
    return image.subspan(static_cast<std::size_t>(start), entry.size);
}

}  // namespace kalmir
