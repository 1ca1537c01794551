#pragma once
// The menu: MENU.SPP from a menu definition (tools/kinds/menu_file.h), and back into one.
#include "tools/kinds/kinds.h"

namespace kalmir::tools {

// MENU.SPP of the input's menu, packed with its method or with the one that makes it smallest.
Encoded encodeMenuMember(const KindInput& input);
DecodedSources decodeMenuMember(const DecodeInput& input);

}  // namespace kalmir::tools
