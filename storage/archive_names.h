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

// True for bytes that begin as a zip (a local file header) but hold no valid end of central
// directory record: one within the last 64 KB + 22 bytes whose comment ends the file and whose
// directory lies before it.
bool zipWithoutEndRecord(std::span<const std::uint8_t> bytes);

// The reason in a few words, for a message ("a part climbs out of the archive's folder").
std::string_view memberNameProblemText(MemberNameProblem problem);

}  // namespace kalmir
