#include "tools/export/provenance.h"

#include <stdexcept>

#include "storage/spp_header.h"
#include "tools/kinds/image_codecs.h"
#include "tools/kinds/mag_text.h"
#include "tools/kinds/menu_file.h"
#include "tools/kinds/kinds.h"
#include "tools/kinds/spp_codec.h"

namespace kalmir::exporter {
namespace {

constexpr std::size_t kTextBlockHead = 4;

// The unpacked lengths of a "Mag text file"'s blocks added up, as the reader walks them.
std::optional<std::uint64_t> textBytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < tools::kMagTextHeaderBytes) return std::nullopt;
    std::uint64_t total = 0;
    std::size_t at = tools::kMagTextHeaderBytes;
    while (bytes.size() - at >= kTextBlockHead) {
        const std::size_t packed = readLe16(bytes, at);
        total += readLe16(bytes, at + 2);
        at += kTextBlockHead;
        if (packed > bytes.size() - at) return std::nullopt;   // the reader fails reading it
        at += packed;
    }
    return total;
}

}  // namespace

MemberFacts memberFacts(std::span<const std::uint8_t> bytes) {
    MemberFacts facts;
    const std::optional<tools::ResourceKind> kind = tools::kindOfTag(bytes);
    if (!kind) {
        facts.kind = "raw";
        facts.unpacked = bytes.size();
        return facts;
    }
    facts.kind = std::string(tools::kindCodec(*kind).name);
    if (bytes.size() > kMethodOffset) facts.method = bytes[kMethodOffset];
    try {
        switch (*kind) {
            case tools::ResourceKind::Picture: facts.unpacked = tools::decodePictureSpp(bytes).pixels.size(); break;
            case tools::ResourceKind::Sprites: {
                std::uint64_t total = 0;
                for (const Bitmap& b : tools::decodeSpritesSpp(bytes)) total += std::uint64_t{b.width} * b.height;
                facts.unpacked = total;
                break;
            }
            case tools::ResourceKind::Font: facts.unpacked = std::uint64_t{tools::decodeFontSpp(bytes).rowCount} * 256; break;
            case tools::ResourceKind::Palette: facts.unpacked = std::uint64_t{tools::decodePaletteSpp(bytes).entryCount} * 3; break;
            case tools::ResourceKind::Article: facts.unpacked = textBytes(bytes); break;
            case tools::ResourceKind::Menu: {
                std::uint8_t method = 0;
                tools::readMenuFile(bytes, &method);
                facts.method = method;
                facts.unpacked = readLe16(bytes, tools::kMenuHeaderBytes + 2);
                break;
            }
            default: facts.unpacked = bytes.size(); break;
        }
    } catch (const std::runtime_error&) {   // IssueError too
        facts.unpacked.reset();
    }
    return facts;
}

}  // namespace kalmir::exporter
