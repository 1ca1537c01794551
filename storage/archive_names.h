#pragma once
// The rule for member names of an archive holding an issue, the same in both readers (libarchive
// natively, web/kalmir-zip.js in the page): a name is made canonical or refused with its own
// reason, and two regular files whose canonical names fold to the same ASCII capitals are
// refused as ambiguous (the reader looks names up in any case, so either could be meant). A zip
// must end in a valid end record, as the page's reader, which reads the central directory, needs.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace kalmir {

enum class MemberNameProblem {
    None,
    Absolute,      // "/x", "\\x", "C:x": a place outside the archive
    ClimbsOut,     // a ".." part
    ControlBytes,  // a part with a control byte (below 32, 127)
    NoFileName,    // empty, a part of dots and blanks only, a part over 255 bytes
};

// `raw` made canonical into `path`: '\\' taken as '/', empty and "." parts dropped, parts joined
// by '/'. The first problem found otherwise (`path` is then unspecified).
MemberNameProblem memberPathProblem(std::string_view raw, std::string& path);

// True when `raw` can be made canonical (memberPathProblem finds nothing).
bool canonicalMemberPath(std::string_view raw, std::string& path);

// A canonical path with a..z made A..Z, nothing else changed.
std::string foldedMemberPath(std::string_view path);

// The regular files read so far: each folded name with the path it came as.
struct MemberNames {
    std::map<std::string, std::string> folded;
};

// Takes `path` (canonical) for a regular file: nullptr, or the earlier path that folds the same.
const std::string* claimMemberPath(MemberNames& names, std::string_view path);

// A zip begins with a local file header; its end of central directory record lies within the
// last 64 KB + 22 bytes.
inline constexpr std::size_t kZipSignatureBytes = 4;
inline constexpr std::size_t kZipEndRecordSearchBytes = 0xFFFF + 22;

// True when the first bytes of a file are a zip's local file header.
bool looksLikeZip(std::span<const std::uint8_t> head);

// True when `tail`, the last bytes of a file of `size` bytes (all of them, or the last
// kZipEndRecordSearchBytes), holds no valid end record: one whose comment ends the file and
// whose directory lies before it.
bool zipTailWithoutEndRecord(std::span<const std::uint8_t> tail, std::uint64_t size);

// Both over a whole file in memory: a zip that lacks a valid end record.
bool zipWithoutEndRecord(std::span<const std::uint8_t> bytes);

// The reason in a few words, for a message ("a part climbs out of the archive's folder").
std::string_view memberNameProblemText(MemberNameProblem problem);

}  // namespace kalmir
