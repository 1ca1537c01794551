#pragma once
// The "Mag text file" writer and a strict reader of what it writes.
#include <cstdint>
#include <span>
#include <vector>

#include "magazine/article.h"
#include "tools/kinds/article_source.h"

namespace kalmir::tools {

// The reader's article layout (magazine/article.h).
inline constexpr std::size_t kMagTextHeaderBytes = kArticleHeaderBytes;
inline constexpr std::size_t kMagTextColoursAt = kArticleColoursOffset;
// The reader unpacks each block in buffers of 19,000 bytes: packed length + 4 and unpacked
// length + 2 must both fit.
inline constexpr std::size_t kTextBlockBuffer = kArticleBlockBytes;
// Line blocks on the reader's heap are handed out in units of this many bytes.
inline constexpr std::uint32_t kHeapGranule = 8;

// The free memory the reader must have to hold the article's lines: each line (and each
// blank line that fills the last page) in a block of its length + 1, rounded up to the
// heap's unit. The reader checks it while the previous article is still loaded, so it is
// what the new text needs, not what it needs beyond the old one.
std::uint32_t articleRequiredMemory(const std::vector<std::string>& lines);

// The texts of the blocks: whole lines ending in CR, each block at most `limit` bytes.
std::vector<std::vector<std::uint8_t>> splitTextBlocks(const std::vector<std::string>& lines, std::size_t limit);

// The whole file. `method` is the packing of every block (0..3); requiredMemory is the
// article's own when set, else computed. Blocks are split so that both of their lengths fit
// the reader's buffers whatever the method does to their size.
std::vector<std::uint8_t> writeMagText(const Article& article, std::uint8_t method);

// The file written with the smallest of methods 0, 1 and 2 (the lowest method on a tie).
std::vector<std::uint8_t> writeMagTextSmallest(const Article& article, std::uint8_t* chosenMethod = nullptr);

// Reads a "Mag text file" back, line by line as the reader splits it (without the blank
// lines it adds to fill the last page). Sets method and requiredMemory. Throws IssueError
// on a file the reader would refuse or misread.
Article readMagText(std::span<const std::uint8_t> file);

}  // namespace kalmir::tools
