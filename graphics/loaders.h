#pragma once
// The loaders of the image resources: "Palette", "Graphics 8-bit", "Sprites 8-bit" and
// "Font 8xXX" SPP files, opened through the virtual-file layer (the archive while one is open).
// A wrong magic or type tag, a font taller than 16 rows, and a file whose data cannot be what
// its header says end the program with code 261; read errors end it in the file layer.
#include <cstdint>
#include <span>
#include <string_view>

#include "graphics/types.h"
#include "storage/bitmap.h"
#include "storage/spp_header.h"

namespace kalmir {

// Header bytes each loader reads (through its type-specific fields).
inline constexpr std::size_t kPaletteHeaderBytes = 31;
inline constexpr std::size_t kPictureHeaderBytes = 33;
inline constexpr std::size_t kSpritesHeaderBytes = 31;
inline constexpr std::size_t kFontHeaderBytes = 30;

// Working buffers, and so the largest packed chunk (buffer − 4) each loader takes.
inline constexpr std::size_t kPaletteBufferBytes = 35000;
inline constexpr std::size_t kChunkBufferBytes = 65000;   // pictures and sprites
inline constexpr std::size_t kFontBufferBytes = 5004;
inline constexpr std::size_t kChunkHeadBytes = 4;
inline constexpr std::size_t kMaxPalettePacked = kPaletteBufferBytes - kChunkHeadBytes;   // 34,996
inline constexpr std::size_t kMaxChunkPacked = kChunkBufferBytes - kChunkHeadBytes;       // 64,996
inline constexpr std::size_t kMaxFontPacked = kFontBufferBytes - kChunkHeadBytes;         // 5,000
inline constexpr std::uint16_t kMaxPictureChunk = 65000;   // unpacked bytes of one picture chunk

// The loaders return LoadResult::Loaded, loadPicture also NotEnoughMemory (of extended
// memory); a wrong header or a read error ends the program instead.
// Overwrites entries 0 .. entryCount − 1 (at most 256) of `palette`; later entries keep theirs.
LoadResult loadPalette(std::string_view fileName, Palette& palette);

// Allocates the picture's extended-memory block and fills it, the size and the palette.
// NotEnoughMemory (nothing allocated) when the largest free block is smaller than width × height.
LoadResult loadPicture(std::string_view fileName, Picture& picture);

// Loads the sprites in file order into table[0], table[1], ...; sprites beyond the table's
// size are not read (the table is never written past its end).
LoadResult loadSprites(std::string_view fileName, std::span<Bitmap> table);

// Sets rowCount and the first rowCount × 256 glyph bytes; later glyph bytes keep theirs.
LoadResult loadFont(std::string_view fileName, Font& font);

}  // namespace kalmir
