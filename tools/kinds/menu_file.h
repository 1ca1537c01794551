#pragma once
// The MENU.SPP writer and a strict reader of what it writes. Strings are code page 852.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "magazine/menu.h"
#include "platform/platform.h"

namespace kalmir::tools {

// The format and the bar as the reader's menu (magazine/menu.h) takes them.
inline constexpr std::size_t kMenuHeaderBytes = kalmir::kMenuHeaderBytes;
inline constexpr std::size_t kMenuBuffer = kMenuWorkBufferBytes;   // P + 4 and U + 2 must fit
inline constexpr std::size_t kMaxSections = kMenuEntryCount;
inline constexpr std::size_t kMaxPopupItems = kPopupMaxItems;
inline constexpr std::size_t kMaxTitle = kMaxMenuTitle;
inline constexpr std::size_t kMaxHeading = kMaxMenuHeading;
inline constexpr std::size_t kMaxItemText = kMaxMenuItemText;
inline constexpr std::size_t kPopupTextCells = kPopupMaxTextLength;   // caption + detail that fit the pop-up
inline constexpr std::size_t kMaxMenuRecords = 255;    // the count is one byte
inline constexpr std::uint8_t kEntryRecord = kMenuTagEntry;
inline constexpr std::uint8_t kItemRecord = kMenuTagItem;
inline constexpr unsigned kBarGap = kBarButtonGap;
inline constexpr unsigned kScreenWidth = platform::kScreenWidth;

// The reader does not look at the tag of MENU.SPP; ours says what the file is.
inline constexpr std::string_view kTagMenu = "Menu definitions    ";

struct MenuItem {
    std::string caption;
    std::string detail;
    std::string fileName;
};

struct MenuSection {
    std::string title;
    std::string heading;
    std::vector<MenuItem> items;
};

struct MenuDefinition {
    std::uint16_t issueNumber = 0;
    std::vector<MenuSection> sections;
};

// The x just past the last button of the bar.
unsigned menuBarEnd(const MenuDefinition& menu);

// The whole file, one entry record per section followed by its item records. Throws
// IssueError when a limit of the format is passed (the manifest checks them first, with
// its line numbers).
std::vector<std::uint8_t> writeMenuFile(const MenuDefinition& menu, std::uint8_t method);

// Reads a MENU.SPP back as the reader does (records after the count are ignored). Throws
// IssueError on what this writer would not have written (empty records, items before the
// first entry, item counts that differ from the items, lengths beyond the buffers).
MenuDefinition readMenuFile(std::span<const std::uint8_t> file, std::uint8_t* method = nullptr);

}  // namespace kalmir::tools
