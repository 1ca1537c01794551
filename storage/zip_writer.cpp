#include "storage/zip_writer.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <stdexcept>

#include "storage/spp_header.h"

namespace kalmir {
namespace {

// Entries carry one fixed time, so that the same entries always give the same bytes.
constexpr time_t kEntryTime = 0;
constexpr int kFileMode = 0644;

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::size_t kLocalHeaderBytes = 30, kLocalNameLengthAt = 26, kLocalExtraLengthAt = 28;
constexpr std::size_t kCentralHeaderBytes = 46, kCentralNameLengthAt = 28, kCentralExtraLengthAt = 30,
                      kCentralCommentLengthAt = 32, kCentralOffsetAt = 42;
constexpr std::size_t kEndBytes = 22, kEndEntriesAt = 10, kEndDirectoryOffsetAt = 16;

// libarchive's zip writer gives every entry its time and owner in extra fields; EPUB forbids
// any in the first (mimetype) entry's local header. They are taken out of that one header,
// and the offsets behind it moved back by as many bytes.
void dropFirstExtraField(std::vector<std::uint8_t>& zip) {
    const auto fail = [] { throw std::runtime_error("zip: the zip writer's output is not laid out as expected"); };
    if (zip.size() < kLocalHeaderBytes + kEndBytes || readLe32(zip, 0) != kLocalHeaderSignature) fail();
    const std::size_t extra = readLe16(zip, kLocalExtraLengthAt);
    if (extra == 0) return;
    std::size_t end = zip.size() - kEndBytes;
    while (end > 0 && readLe32(zip, end) != kEndSignature) --end;
    if (readLe32(zip, end) != kEndSignature) fail();
    std::size_t at = readLe32(zip, end + kEndDirectoryOffsetAt);
    for (std::size_t n = readLe16(zip, end + kEndEntriesAt); n > 0; --n) {
        if (at + kCentralHeaderBytes > end || readLe32(zip, at) != kCentralHeaderSignature) fail();
        const std::uint32_t offset = readLe32(zip, at + kCentralOffsetAt);
        if (offset > 0) writeLe32(zip, at + kCentralOffsetAt, static_cast<std::uint32_t>(offset - extra));
        at += kCentralHeaderBytes + readLe16(zip, at + kCentralNameLengthAt) + readLe16(zip, at + kCentralExtraLengthAt) +
              readLe16(zip, at + kCentralCommentLengthAt);
    }
    writeLe32(zip, end + kEndDirectoryOffsetAt, static_cast<std::uint32_t>(readLe32(zip, end + kEndDirectoryOffsetAt) - extra));
    writeLe16(zip, kLocalExtraLengthAt, 0);
    const auto from = zip.begin() + static_cast<std::ptrdiff_t>(kLocalHeaderBytes + readLe16(zip, kLocalNameLengthAt));
    zip.erase(from, from + static_cast<std::ptrdiff_t>(extra));
}

using ArchivePtr = std::unique_ptr<struct archive, decltype(&archive_write_free)>;
using EntryPtr = std::unique_ptr<struct archive_entry, decltype(&archive_entry_free)>;

la_ssize_t appendBytes(struct archive*, void* data, const void* buffer, size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(data);
    const auto* b = static_cast<const std::uint8_t*>(buffer);
    out->insert(out->end(), b, b + length);
    return static_cast<la_ssize_t>(length);
}

void check(struct archive* a, int status, const char* what) {
    if (status < ARCHIVE_WARN) {
        const char* text = archive_error_string(a);
        throw std::runtime_error(std::string("zip: ") + what + ": " + (text ? text : "the zip writer failed"));
    }
}

}  // namespace

std::vector<std::uint8_t> zipFile(std::span<const ZipEntry> entries) {
    using Bytes = std::vector<std::uint8_t>;
    Bytes out;
    ArchivePtr a(archive_write_new(), archive_write_free);
    if (!a) throw std::runtime_error("zip: the zip writer cannot start");
    check(a.get(), archive_write_set_format_zip(a.get()), "zip format");
    check(a.get(), archive_write_set_bytes_per_block(a.get(), 0), "blocking");
    check(a.get(), archive_write_open(a.get(), &out, nullptr, appendBytes, nullptr), "open");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ZipEntry& e = entries[i];
        // The first entry is stored (an EPUB's mimetype, which readers find the format by).
        check(a.get(), i == 0 ? archive_write_zip_set_compression_store(a.get()) : archive_write_zip_set_compression_deflate(a.get()),
              "compression");
        EntryPtr entry(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname(entry.get(), e.name.c_str());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), kFileMode);
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.bytes.size()));
        archive_entry_set_mtime(entry.get(), kEntryTime, 0);
        check(a.get(), archive_write_header(a.get(), entry.get()), "entry header");
        if (!e.bytes.empty() && archive_write_data(a.get(), e.bytes.data(), e.bytes.size()) != static_cast<la_ssize_t>(e.bytes.size())) {
            check(a.get(), ARCHIVE_FATAL, "entry data");
        }
    }
    check(a.get(), archive_write_close(a.get()), "close");
    dropFirstExtraField(out);
    return out;
}

}  // namespace kalmir
