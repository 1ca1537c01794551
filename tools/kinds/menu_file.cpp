#include "tools/kinds/menu_file.h"

#include <algorithm>

#include "storage/spp_header.h"
#include "storage/pack.h"
#include "storage/unpack.h"
#include "tools/issue_error.h"

namespace kalmir::tools {
namespace {

void putString(std::vector<std::uint8_t>& out, const std::string& text, std::size_t limit, const char* what) {
    if (text.size() > limit)
        throw IssueError(std::string(what) + " \"" + text + "\" longer than " + std::to_string(limit) + " characters");
    out.push_back(static_cast<std::uint8_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

struct Cursor {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    std::uint8_t byte() {
        if (at >= bytes.size()) throw IssueError("menu record stream ends early");
        return bytes[at++];
    }
    std::string string() {
        const std::size_t n = byte();
        if (at + n > bytes.size()) throw IssueError("menu record stream ends early");
        std::string s(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
        return s;
    }
};

}  // namespace

unsigned menuBarEnd(const MenuDefinition& menu) {
    unsigned x = kBarStartX;
    unsigned end = kBarStartX;
    for (const auto& section : menu.sections) {
        if (section.title.empty()) continue;
        end = x + kalmir::menuButtonWidth(section.title.size());
        x = end + kBarGap;
    }
    return end;
}

std::vector<std::uint8_t> writeMenuFile(const MenuDefinition& menu, std::uint8_t method) {
    if (method > kMethodLzhuf) throw IssueError("menu method " + std::to_string(method) + " is not 0 to 2");
    if (menu.sections.size() > kMaxSections)
        throw IssueError(std::to_string(menu.sections.size()) + " sections; the menu bar holds 10");
    std::vector<std::uint8_t> stream;
    std::size_t records = 0;
    for (const auto& section : menu.sections) {
        if (section.items.size() > kMaxPopupItems)
            throw IssueError("section \"" + section.title + "\" has " + std::to_string(section.items.size()) +
                             " items; the pop-up shows 16");
        stream.push_back(kEntryRecord);
        stream.push_back(static_cast<std::uint8_t>(section.items.size()));
        putString(stream, section.title, kMaxTitle, "title");
        putString(stream, section.heading, kMaxHeading, "heading");
        for (const auto& item : section.items) {
            stream.push_back(kItemRecord);
            putString(stream, item.caption, kMaxItemText, "caption");
            putString(stream, item.detail, kMaxItemText, "detail");
            putString(stream, item.fileName, kMaxItemText, "file name");
        }
        records += 1 + section.items.size();
    }
    if (records > kMaxMenuRecords) throw IssueError("more than 255 menu records");
    const auto packed = method == kMethodStored ? stream : packBlock(method, stream);
    if (packed.size() + 4 > kMenuBuffer || stream.size() + 2 > kMenuBuffer)
        throw IssueError("menu larger than the reader's 32,000-byte buffers");
    const auto head = encodeSppHeader(makeSppHeader(kTagMenu, method, 0, menu.issueNumber,
                                                     static_cast<std::uint16_t>(records)));
    std::vector<std::uint8_t> out(head.begin(), head.begin() + kMenuHeaderBytes);
    out.resize(kMenuHeaderBytes + 4);
    writeLe16(out, kMenuHeaderBytes, static_cast<std::uint16_t>(packed.size()));
    writeLe16(out, kMenuHeaderBytes + 2, static_cast<std::uint16_t>(stream.size()));
    out.insert(out.end(), packed.begin(), packed.end());
    return out;
}

MenuDefinition readMenuFile(std::span<const std::uint8_t> file, std::uint8_t* method) {
    if (file.size() < kMenuHeaderBytes + 4) throw IssueError("menu file shorter than its header");
    MenuDefinition menu;
    const std::uint8_t m = file[kMethodOffset];
    if (m > kMethodLzhuf) throw IssueError("menu method " + std::to_string(m) + " is not 0 to 2");
    if (method) *method = m;
    menu.issueNumber = readLe16(file, kParam1Offset);
    const std::size_t records = file[kParam2Offset];
    const std::uint16_t packed = readLe16(file, kMenuHeaderBytes);
    const std::uint16_t unpacked = readLe16(file, kMenuHeaderBytes + 2);
    if (packed + 4u > kMenuBuffer || unpacked + 2u > kMenuBuffer)
        throw IssueError("menu larger than the reader's 32,000-byte buffers");
    if (kMenuHeaderBytes + 4 + packed > file.size()) throw IssueError("menu data runs past the end of the file");
    std::vector<std::uint8_t> stream(unpacked);
    PackedBlock in{packed, unpacked, file.subspan(kMenuHeaderBytes + 4, packed)};
    UnpackedBlock out{0, stream};
    unpackBlock(m, in, out);
    Cursor cursor{stream};
    std::size_t announced = 0;
    for (std::size_t r = 0; r < records; ++r) {
        const std::uint8_t tag = cursor.byte();
        if (tag == kEntryRecord) {
            if (!menu.sections.empty() && menu.sections.back().items.size() != announced)
                throw IssueError("menu entry with another number of items than it announces");
            announced = cursor.byte();
            MenuSection section;
            section.title = cursor.string();
            section.heading = cursor.string();
            menu.sections.push_back(std::move(section));
        } else if (tag == kItemRecord) {
            MenuItem item;
            item.caption = cursor.string();
            item.detail = cursor.string();
            item.fileName = cursor.string();
            if (menu.sections.empty()) throw IssueError("menu item before the first entry");
            menu.sections.back().items.push_back(std::move(item));
        } else {
            throw IssueError("menu holds an empty record (tag " + std::to_string(tag) + ")");
        }
    }
    if (!menu.sections.empty() && menu.sections.back().items.size() != announced)
        throw IssueError("menu entry with another number of items than it announces");
    return menu;
}

}  // namespace kalmir::tools
