#pragma once
// Articles: a "Mag text file" from an article source (tools/issue/article_source.h), and back.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/kinds/kinds.h"

namespace kalmir::tools {

// The member of the article source at `path`, packed with `method` or, without one, with the
// source's "@method" or the smallest. Lines of more than 77 glyphs add to `warnings`.
std::vector<std::uint8_t> encodeArticleFile(const std::filesystem::path& path, std::optional<std::uint8_t> method,
                                            std::vector<std::string>& warnings, std::size_t& content);

// The kind's entries of the table.
std::vector<std::uint8_t> encodeArticleMember(const EncodeContext& context, std::size_t& content);
DecodedSources decodeArticleMember(const DecodeInput& input);

}  // namespace kalmir::tools
