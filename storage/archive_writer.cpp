#include "storage/archive_writer.h"

#include <set>
#include <stdexcept>

#include "runtime/codepage.h"
#include "runtime/text.h"
#include "storage/spp_header.h"
#include "storage/virtual_file.h"

namespace kalmir {

// Returns the first rule broken. The length is counted in code page 852 bytes; names are converted
// to UTF-8 only for the messages.
std::string memberNameProblem(std::string_view name) {
    if (name.empty()) return "a member name cannot be empty";
    if (name.size() > kMaxMemberName) {
        return "member name \"" + cp852ToUtf8(name) + "\" is longer than 12 bytes";
    }
    if (name.find_first_of("/\\:") != std::string_view::npos) {
        return "member name \"" + cp852ToUtf8(name) + "\" has a drive or directory part";
    }
    if (name.find('\0') != std::string_view::npos) return "a member name cannot hold a NUL byte";
    return {};
}

std::vector<std::uint8_t> buildFilesArchive(std::span<const ArchiveMember> members, const ArchiveLayout& layout) {
    if (members.size() > kMaxArchiveEntries) {
        throw std::invalid_argument("an archive holds at most " + std::to_string(kMaxArchiveEntries) + " members");
    }
    std::set<std::string> seen;
    std::uint64_t dataBytes = 0;
    const auto paddingOf = [&](std::size_t i) {
        return i < layout.namePadding.size() ? std::span<const std::uint8_t>(layout.namePadding[i]) : std::span<const std::uint8_t>();
    };
    for (std::size_t i = 0; i < members.size(); ++i) {
        const ArchiveMember& m = members[i];
        if (std::string problem = memberNameProblem(m.name); !problem.empty()) throw std::invalid_argument(problem);
        // The reader opens the first of two names that fold alike; the second could never be read.
        if (!seen.insert(upperName(m.name)).second) {
            throw std::invalid_argument("member name \"" + cp852ToUtf8(m.name) + "\" is given twice");
        }
        if (m.name.size() + paddingOf(i).size() > kMaxMemberName) {
            throw std::invalid_argument("member name \"" + cp852ToUtf8(m.name) + "\" and its padding take more than 12 bytes");
        }
        dataBytes += m.data.size();
    }
    const std::size_t directoryBytes = members.size() * kDirectoryEntryBytes;
    if (kArchiveHeaderBytes + directoryBytes + dataBytes > 0xFFFFFFFFull) {
        throw std::invalid_argument("the archive would be larger than 4 GB");
    }

    std::vector<std::uint8_t> out(kArchiveHeaderBytes + directoryBytes);
    out.reserve(out.size() + static_cast<std::size_t>(dataBytes));
    // Bytes 24 to 28 (method and required memory) are not read for archives; they stay 0.
    const auto header = encodeSppHeader(makeSppHeader(kTagFiles, 0, 0, static_cast<std::uint16_t>(members.size())));
    std::copy(header.begin(), header.begin() + kArchiveHeaderBytes, out.begin());
    std::copy(layout.spare.begin(), layout.spare.end(), out.begin() + kMethodOffset);
    std::uint32_t offset = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const ArchiveMember& m = members[i];
        const std::span<std::uint8_t> entry(out.data() + kArchiveHeaderBytes + i * kDirectoryEntryBytes, kDirectoryEntryBytes);
        entry[kEntryNameLengthOffset] = static_cast<std::uint8_t>(m.name.size());
        std::copy(m.name.begin(), m.name.end(), entry.begin() + kEntryNameOffset);
        const auto padding = paddingOf(i);
        std::copy(padding.begin(), padding.end(), entry.begin() + kEntryNameOffset + static_cast<std::ptrdiff_t>(m.name.size()));
        writeLe32(entry, kEntryDataOffsetOffset, offset);
        writeLe32(entry, kEntrySizeOffset, static_cast<std::uint32_t>(m.data.size()));
        writeLe16(entry, kEntryAttributesOffset, m.attributes);
        offset += static_cast<std::uint32_t>(m.data.size());
    }
    for (const ArchiveMember& m : members) out.insert(out.end(), m.data.begin(), m.data.end());
    return out;
}

}  // namespace kalmir
