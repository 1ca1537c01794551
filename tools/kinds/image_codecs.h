#pragma once
// Converters between the image resources of an issue (SPP "Palette", "Graphics 8-bit",
// "Sprites 8-bit", "Font 8xXX" files) and the formats artists use (indexed PNG, GIMP palettes,
// PSF console fonts), each kind in its file of tools/kinds/. The SPP writers make files that
// the reader's loaders open when they follow their rules to the letter; the SPP decoders apply
// the same checks the loaders do. Every failure throws std::runtime_error with a one-line reason.
#include "tools/kinds/font.h"
#include "tools/kinds/palette.h"
#include "tools/kinds/picture.h"
#include "tools/kinds/sprites.h"
#include "tools/png.h"
#include "tools/tool_files.h"
