#pragma once
// Building a "Files" archive in memory, for the authoring tools. The writer lays the members
// out in the given order, each stored unchanged right after the previous one.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kalmir {

// DOS attribute "archive", what a freshly written file carries.
inline constexpr std::uint16_t kDosAttributeArchive = 0x20;

// Above this many entries the reader's 16-bit product entryCount × 23 wraps around.
inline constexpr std::size_t kMaxArchiveEntries = 65535 / 23;

struct ArchiveMember {
    std::string name;                  // code page 852, 1 to 12 bytes, no directory part
    std::vector<std::uint8_t> data;
    std::uint16_t attributes = kDosAttributeArchive;
};

// The bytes of an archive that the reader ignores, as other writers leave them: the header's
// method and required memory (kMethodOffset on), and each entry's name field after the name.
inline constexpr std::size_t kArchiveSpareBytes = 5;
struct ArchiveLayout {
    std::array<std::uint8_t, kArchiveSpareBytes> spare{};
    std::vector<std::vector<std::uint8_t>> namePadding;  // by member; missing or empty: zeros
};

// Empty when `name` can be a member name that the reader finds; otherwise why not.
std::string memberNameProblem(std::string_view name);

// The archive file's bytes. Throws std::invalid_argument (with a one-line reason) for a bad or
// duplicate name (compared as the reader folds them), a name padding that does not fit, too
// many members, or more than 4 GB.
std::vector<std::uint8_t> buildFilesArchive(std::span<const ArchiveMember> members, const ArchiveLayout& layout = {});

}  // namespace kalmir
