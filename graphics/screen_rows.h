#pragma once
// The row transfers under the screen operations, without the cursor's touch test and without
// the guard: the cursor draws itself with them. Clipped to the framebuffer.
#include <cstdint>

#include "storage/bitmap.h"

namespace kalmir {

void rawPutBitmap(std::uint16_t x, std::uint16_t y, const Bitmap& b, bool transparent);
void rawGetBitmap(std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h, Bitmap& out);

}  // namespace kalmir
