#pragma once
// The MENU.SPP writer and a strict reader of what it writes. Strings are code page 852.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kalmir::tools {

inline constexpr std::size_t kMenuHeaderBytes = 32;
inline constexpr std::size_t kMenuBuffer = 32000;      // P + 4 and U + 2 must fit
inline constexpr std::size_t kMaxSections = 10;
inline constexpr std::size_t kMaxPopupItems = 16;
inline constexpr std::size_t kMaxTitle = 20;
inline constexpr std::size_t kMaxHeading = 40;
inline constexpr std::size_t kMaxItemText = 80;
inline constexpr std::size_t kPopupTextCells = 44;     // caption + detail that fit the 400-pixel pop-up
inline constexpr std::size_t kMaxMenuRecords = 255;    // the count is one byte
inline constexpr std::uint8_t kEntryRecord = 1;
inline constexpr std::uint8_t kItemRecord = 0;
// Menu-bar layout: buttons from x = 6, 4 pixels apart, 9 pixels a character plus 16, even.
inline constexpr unsigned kBarStartX = 6;
inline constexpr unsigned kBarGap = 4;
inline constexpr unsigned kScreenWidth = 640;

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

// Width of a section's button on the bar.
unsigned menuButtonWidth(std::size_t titleLength);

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
