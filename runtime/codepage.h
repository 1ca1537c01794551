#pragma once
// Code page 852 <-> UTF-8. Every text of the reader is kept in code page 852 bytes;
// conversion happens only at the edges (console output, authoring sources).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kalmir {

// The Unicode code point of one code page 852 byte. Bytes below 80h map to themselves.
char32_t cp852ToUnicode(std::uint8_t byte);

// The character the reader's fonts draw for a code page 852 byte, for text meant to be read:
// the PC's graphic symbols for the control codes 01h..1Fh (☺ ☻ ♥ ... ▲ ▼) and for 7Fh (⌂), a
// blank for 00h, the code page's own character for every other byte.
char32_t cp852GlyphToUnicode(std::uint8_t byte);

// Code page 852 bytes to UTF-8 text through cp852GlyphToUnicode: never a control byte.
std::string cp852GlyphsToUtf8(std::string_view cp852);

// The code page 852 byte of a code point, or nothing when the code page has no such character.
std::optional<std::uint8_t> unicodeToCp852(char32_t codePoint);

// One code point of UTF-8 `text` at byte `at`, advancing `at` past it; nothing (and `at`
// unchanged) when the bytes there are not well-formed UTF-8: a stray or missing continuation
// byte, an overlong form (C0 AF for "/"), a surrogate half (ED A0 80), a code point past
// U+10FFFF (F4 90 80 80), a cut sequence. The one UTF-8 decoder of the program and the tools.
std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t& at);

// Appends the UTF-8 form of a code point of the Basic Multilingual Plane.
void appendUtf8(std::string& out, char32_t codePoint);

// Code page 852 bytes to UTF-8 text.
std::string cp852ToUtf8(std::string_view cp852);

// UTF-8 text to code page 852 bytes. Characters without a code page 852 form, and
// malformed UTF-8, return nothing; `badOffset` (when given) receives the byte offset of the
// first offending character.
std::optional<std::string> utf8ToCp852(std::string_view utf8, std::size_t* badOffset = nullptr);

// The same for texts built into the program, which are always convertible: the source
// holds them in UTF-8, the program works with code page 852.
std::string cp852(std::string_view utf8);

}  // namespace kalmir
