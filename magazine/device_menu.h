#pragma once
// The modal sound-device menu of the "MUZYKA" button and the now-playing field of the bottom
// bar: screens of the interface, drawn with the fonts, colours and button textures that start-up
// prepares in magazine/ui.h; the menu restarts the music (music/background_music.h) with the
// settings chosen. Everything here runs in the main flow.
#include <array>
#include <cstdint>
#include <string_view>

#include "music/background_music.h"
#include "music/settings.h"

namespace kalmir {

// The device names by deviceChoice (index 0 unused); the menu offers 1..5.
inline constexpr std::array<std::string_view, 7> kDeviceNames = {
    "", "cisza", "PC Speaker", "Covox w LPT1", "Covox w LPT2", "Sound Blaster", "GUS"};
inline constexpr std::uint8_t kDeviceMenuDevices = 5;

// The menu panel and its parts, screen coordinates.
inline constexpr std::uint16_t kDeviceMenuX = 170;
inline constexpr std::uint16_t kDeviceMenuY = 160;
inline constexpr std::uint16_t kDeviceMenuWidth = 300;
inline constexpr std::uint16_t kDeviceMenuHeight = 160;
inline constexpr std::uint16_t kDeviceMenuButtonWidth = 70;
inline constexpr std::uint16_t kDeviceMenuButtonHeight = 26;
inline constexpr std::uint16_t kDeviceMenuOkX = 390;
inline constexpr std::uint16_t kDeviceMenuOkY = 255;
inline constexpr std::uint16_t kDeviceMenuCancelX = 390;
inline constexpr std::uint16_t kDeviceMenuCancelY = 285;
inline constexpr std::uint16_t kMarkX = 189;
inline constexpr std::uint16_t kMarkWidth = 8;
inline constexpr std::uint16_t kMarkHeight = 16;
// The mark cell of device entry i is at (kMarkX, 16 i + 175); of music type t at (kMarkX, 267 + 16 t).
constexpr std::uint16_t deviceMarkY(std::uint8_t i) { return static_cast<std::uint16_t>(16 * i + 175); }
constexpr std::uint16_t musicTypeMarkY(std::uint8_t t) { return static_cast<std::uint16_t>(267 + 16 * t); }

// The now-playing field.
inline constexpr std::uint16_t kNowPlayingX = 226;
inline constexpr std::uint16_t kNowPlayingWidth = 122;   // 123 rounded down to even

// The modal menu of the "MUZYKA" button.
void soundDeviceMenu();

// Draws the now-playing field with `text` (code page 852).
void showNowPlaying(std::string_view text);

}  // namespace kalmir
