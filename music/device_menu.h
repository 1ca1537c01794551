#pragma once
// The two music settings (sound device, kind of music file listed by the chooser), their
// two-byte file KALMIR#1.CFG, starting and stopping the background music by them, the modal
// sound-device menu of the "MUZYKA" button and the now-playing field of the bottom bar.
// Everything here runs in the main flow.
#include <array>
#include <cstdint>
#include <string_view>

namespace kalmir {

inline constexpr const char* kSettingsFile = "KALMIR#1.CFG";
inline constexpr std::size_t kSettingsBytes = 2;
inline constexpr const char* kBackgroundModule = "KALMIR#1.MUS";

// deviceChoice values.
inline constexpr std::uint8_t kDeviceSilence = 1;
inline constexpr std::uint8_t kDevicePcSpeaker = 2;
inline constexpr std::uint8_t kDeviceCovoxLpt1 = 3;
inline constexpr std::uint8_t kDeviceCovoxLpt2 = 4;
inline constexpr std::uint8_t kDeviceSoundBlaster = 5;
inline constexpr std::uint8_t kDeviceGus = 6;   // only ever from the file: plays nothing
// musicType values.
inline constexpr std::uint8_t kMusicModules = 1;
inline constexpr std::uint8_t kMusicCmfMidi = 2;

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

struct SoundSettings {
    std::uint8_t deviceChoice = kDeviceSilence;
    std::uint8_t musicType = kMusicModules;
};

extern SoundSettings soundSettings;

// Both settings back to 1 (silence, modules), as at program start.
void resetSoundSettings();

// Reads KALMIR#1.CFG; a missing, unreadable or short file gives both settings 1. Values are
// taken as they are.
void readSettings();

// Writes the two bytes to KALMIR#1.CFG (through a temporary file renamed over it). A failure
// ends the program with the failed operation's code (the create's, e.g. 5; 101 for the write)
// and the file name.
void writeSettings();

// Starts the background music for deviceChoice: the mixer at 11,025 Hz, the device, the
// module KALMIR#1.MUS from order 0. Choices 1, 6 and unknown ones start nothing.
void startMusic();

// Stops it (choices 2..5 only).
void stopMusic();

// The modal menu of the "MUZYKA" button.
void soundDeviceMenu();

// Draws the now-playing field with `text` (code page 852).
void showNowPlaying(std::string_view text);

}  // namespace kalmir
