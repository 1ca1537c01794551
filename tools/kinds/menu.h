#pragma once
// The menu: MENU.SPP from the manifest's sections (tools/issue/menu_file.h), and back into them.
#include <cstdint>
#include <optional>
#include <vector>

#include "tools/issue/manifest.h"
#include "tools/issue/menu_file.h"
#include "tools/kinds/kinds.h"

namespace kalmir::tools {

// The menu the manifest's sections describe.
MenuDefinition menuOf(const Manifest& manifest);

// MENU.SPP packed with `method`, or with the method that makes it smallest.
std::vector<std::uint8_t> encodeMenuFile(const Manifest& manifest, std::optional<std::uint8_t> method, std::size_t& content);

// The manifest's number and sections from a menu. A name the manifest's rules refuse is kept
// as the menu holds it.
void setMenuSections(Manifest& manifest, const MenuDefinition& menu);

// The kind's entries of the table.
std::vector<std::uint8_t> encodeMenuMember(const EncodeContext& context, std::size_t& content);
DecodedSources decodeMenuMember(const DecodeInput& input);

}  // namespace kalmir::tools
