#pragma once
// Articles: a "Mag text file" from an article source (tools/kinds/article_source.h, written by
// tools/kinds/mag_text.h), and back.
#include "tools/kinds/kinds.h"

namespace kalmir::tools {

// The member of the article source, packed with the input's method or, without one, with the
// source's "@method" or the smallest. Lines of more than 77 glyphs add warnings.
Encoded encodeArticleMember(const KindInput& input);
DecodedSources decodeArticleMember(const DecodeInput& input);

}  // namespace kalmir::tools
