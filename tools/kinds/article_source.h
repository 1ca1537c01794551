#pragma once
// Article sources: the text an author writes, in UTF-8 with a little markup, and the lines of
// a "Mag text file" (code page 852 bytes with the control pairs) it turns into.
//
//   @colour 7 48 48 56      article colour 7 (0..15) as red, green, blue, 6-bit (0..63)
//   @method 2               optional: the packing method of the blocks
//   @memory 4096            optional: the requiredMemory to store (else computed)
//   Text lines, one source line per article line.
//   {c:12} colour 12   {f:2} font slot 2   {f:1 c:4} both at once   {{ a brace
//   {x:FE} the raw byte FEh   {page} (alone on a line) blank lines up to the next page
//
// The header is the run of lines at the top that start with "@". The reader starts every
// page in font 0 and colour 7, so the markup's state starts there on every page too: a
// colour change lasts to the next change or to the end of the page.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalmir::tools {

inline constexpr std::size_t kArticleColours = 16;
inline constexpr std::size_t kLinesPerPage = 17;
inline constexpr std::size_t kMaxArticlePages = 29;
inline constexpr std::size_t kMaxArticleLines = kLinesPerPage * kMaxArticlePages;  // 493
inline constexpr std::size_t kGlyphsPerLine = 77;
inline constexpr std::size_t kMaxLineBytes = 255;
inline constexpr std::uint8_t kControlByte = 254;
inline constexpr std::uint8_t kPageTopFont = 0;
inline constexpr std::uint8_t kPageTopColour = 7;
inline constexpr std::uint8_t kArticleFonts = 3;  // slots 0..2 hold fonts; 3..15 are empty

using Rgb6 = std::array<std::uint8_t, 3>;

// The colours an article gets for every "@colour" line it leaves out.
extern const std::array<Rgb6, kArticleColours> kDefaultArticleColours;

struct Article {
    std::array<Rgb6, kArticleColours> colours = kDefaultArticleColours;
    std::vector<std::string> lines;              // code page 852, control pairs included, no CR
    std::optional<std::uint8_t> method;          // from "@method"
    std::optional<std::uint32_t> requiredMemory; // from "@memory"
};

// Parses an article source. Bad input throws IssueError naming `fileName`, the line and the
// column; lines of more than 77 glyphs add a warning (same form) to `warnings` when given.
Article parseArticleSource(std::string_view utf8, const std::string& fileName,
                           std::vector<std::string>* warnings = nullptr);

// The source text of an article: parsing it gives the same colours, lines, method and memory.
std::string formatArticleSource(const Article& article);

// Glyphs of one line as drawn: every byte but the control pairs.
std::size_t glyphCount(std::string_view line);

}  // namespace kalmir::tools
