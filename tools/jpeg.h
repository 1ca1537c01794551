#pragma once
// JPEG sources (libturbojpeg): decoded to the true-colour image a PNG of RGB gives, so that a
// photo goes wherever a PNG is taken and is converted to a palette as true-colour PNGs are.
#include <cstdint>
#include <span>
#include <string>

#include "tools/png.h"

namespace kalmir::tools {

// True when the bytes start as a JPEG file does (FF D8 FF).
bool looksLikeJpeg(std::span<const std::uint8_t> bytes);

// A JPEG (baseline or progressive, grey or colour) as RGBA, alpha 255. Refuses one of more than
// kMaxPngPixels pixels before decoding it. Throws std::runtime_error naming the file.
RgbaImage decodeJpeg(std::span<const std::uint8_t> jpeg, const std::string& nameForErrors);

// A source picture's bytes, a PNG or a JPEG, as the PNG reader gives them.
AnyPng decodeSourceImage(std::span<const std::uint8_t> bytes, const std::string& nameForErrors);

}  // namespace kalmir::tools
