// Fuzz target: the issue archive. The input is written as the archive file; the reader's path
// selects it (openArchive), then opens members by the names its directory holds and by the
// names start-up asks for, and reads each with exact and clamped reads. The tools' reading of
// the directory from memory (spptool list and extract) runs on the same bytes.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "storage/archive_directory.h"

namespace {

constexpr std::size_t kNamesTried = 6;
constexpr std::size_t kReadBudget = 1 << 16;

void readMember(const std::string& name) {
    using namespace kalmir;
    VirtualFile file;
    openVirtualFile(file, name);
    std::array<std::uint8_t, kArchiveHeaderBytes> head{};
    readVirtualFileClamped(file, head);
    std::vector<std::uint8_t> buffer(4096);
    for (std::size_t total = 0; total < kReadBudget;) {
        const std::uint16_t got = readVirtualFileClamped(file, buffer);
        if (got == 0) break;
        total += got;
    }
    readVirtualFile(file, std::span(head).first(8));  // may run off the archive: code 100
    closeVirtualFile(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kalmir;
    const std::span<const std::uint8_t> image(data, size);
    fuzz::resetMachine();
    const std::string path = fuzz::writeInput(image, "KALMIR#1.SPP");

    std::vector<std::string> names = {"MENU.SPP", "intro.spp"};
    for (std::size_t i = 0; i < kNamesTried; ++i) {
        const std::size_t at = kArchiveHeaderBytes + i * kDirectoryEntryBytes;
        if (at + kDirectoryEntryBytes > size) break;
        const std::size_t n = std::min<std::size_t>(data[at], kMaxMemberName);
        names.emplace_back(reinterpret_cast<const char*>(data + at + kEntryNameOffset), n);
    }
    if (fuzz::runGuarded([&] { openArchive(path); }) == -1) {
        for (const std::string& name : names) fuzz::runGuarded([&] { readMember(name); });
    }

    const ArchiveListing listing = readArchiveDirectory(image);
    if (listing.directory) {
        const ArchiveDirectory& dir = *listing.directory;
        std::size_t checked = 0;
        for (const ArchiveEntry& entry : dir.entries) {
            if (++checked > 64) break;
            if (auto bytes = memberBytes(image, dir, entry)) {
                if (!bytes->empty() && bytes->data() < data) std::abort();
            }
            findArchiveEntry(dir, entry.name);
        }
    }
    return 0;
}
