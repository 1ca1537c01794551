#pragma once
// Zip files made in memory with libarchive's zip writer (the EPUB container): the entries in
// the order given, the first one stored and without extra fields in its local header, the
// rest deflated; every entry carries one fixed time, so the same entries give the same bytes.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kalmir {

struct ZipEntry {
    std::string name;                    // the path inside the zip, '/' between folders
    std::vector<std::uint8_t> bytes;
};

// The zip's bytes. Throws std::runtime_error when the library fails.
std::vector<std::uint8_t> zipFile(std::span<const ZipEntry> entries);

}  // namespace kalmir
