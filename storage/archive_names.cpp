#include "storage/archive_names.h"

#include <algorithm>

#include "runtime/host_files.h"

namespace kalmir {

namespace {

constexpr std::uint32_t kZipLocalHeader = 0x04034B50;
constexpr std::uint32_t kZipEndRecord = 0x06054B50;
constexpr std::size_t kZipEndRecordBytes = 22;
constexpr std::size_t kZipMaxComment = 0xFFFF;
constexpr std::size_t kMaxPartBytes = 255;

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

MemberNameProblem partProblem(std::string_view part) {
    if (part == "..") return MemberNameProblem::ClimbsOut;
    for (const char c : part) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) return MemberNameProblem::ControlBytes;
    }
    if (part.size() > kMaxPartBytes || !host::isSafeFileName(part)) return MemberNameProblem::NoFileName;
    return MemberNameProblem::None;
}

}  // namespace

MemberNameProblem memberPathProblem(std::string_view raw, std::string& path) {
    path.clear();
    if (raw.empty()) return MemberNameProblem::NoFileName;
    std::string text(raw);
    std::replace(text.begin(), text.end(), '\\', '/');
    if (text.front() == '/') return MemberNameProblem::Absolute;
    // A drive letter ("C:", "C:/x") names a place outside the archive as an absolute path does.
    if (text.size() >= 2 && text[1] == ':') return MemberNameProblem::Absolute;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find('/', at);
        if (end == std::string::npos) end = text.size();
        const std::string_view part(text.data() + at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") continue;
        if (const MemberNameProblem problem = partProblem(part); problem != MemberNameProblem::None) return problem;
        if (!path.empty()) path += '/';
        path += part;
    }
    return path.empty() ? MemberNameProblem::NoFileName : MemberNameProblem::None;
}

bool canonicalMemberPath(std::string_view raw, std::string& path) {
    return memberPathProblem(raw, path) == MemberNameProblem::None;
}

std::string foldedMemberPath(std::string_view path) {
    std::string folded(path);
    for (char& c : folded) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return folded;
}

const std::string* claimMemberPath(MemberNames& names, std::string_view path) {
    const auto [at, added] = names.folded.try_emplace(foldedMemberPath(path), path);
    return added ? nullptr : &at->second;
}

bool looksLikeZip(std::span<const std::uint8_t> head) {
    return head.size() >= kZipSignatureBytes && le32(head, 0) == kZipLocalHeader;
}

bool zipTailWithoutEndRecord(std::span<const std::uint8_t> tail, std::uint64_t size) {
    if (tail.size() < kZipEndRecordBytes || tail.size() > size) return true;
    const std::uint64_t tailStart = size - tail.size();  // where `tail` lies in the file
    const std::size_t last = tail.size() - kZipEndRecordBytes;
    const std::size_t first = last > kZipMaxComment ? last - kZipMaxComment : 0;
    for (std::size_t at = last + 1; at-- > first;) {
        if (le32(tail, at) != kZipEndRecord) continue;
        const std::size_t comment = le16(tail, at + 20);
        const std::uint64_t directorySize = le32(tail, at + 12);
        const std::uint64_t directoryStart = le32(tail, at + 16);
        // A ZIP64 archive keeps its real numbers elsewhere; the marker values are taken as valid.
        const bool zip64 = directoryStart == 0xFFFFFFFFu || directorySize == 0xFFFFFFFFu;
        if (at + kZipEndRecordBytes + comment == tail.size() && (zip64 || directoryStart + directorySize <= tailStart + at)) {
            return false;
        }
    }
    return true;
}

bool zipWithoutEndRecord(std::span<const std::uint8_t> bytes) {
    if (!looksLikeZip(bytes)) return false;
    const std::size_t tail = std::min(bytes.size(), kZipEndRecordSearchBytes);
    return zipTailWithoutEndRecord(bytes.last(tail), bytes.size());
}

std::string_view memberNameProblemText(MemberNameProblem problem) {
    switch (problem) {
        case MemberNameProblem::None: return "a plain name";
        case MemberNameProblem::Absolute: return "absolute, outside the archive's folder";
        case MemberNameProblem::ClimbsOut: return "a \"..\" part climbs out of the archive's folder";
        case MemberNameProblem::ControlBytes: return "control bytes in the name";
        case MemberNameProblem::NoFileName: return "a part that is no file name";
    }
    return "unknown";
}

}  // namespace kalmir
