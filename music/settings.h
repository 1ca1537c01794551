#pragma once
// The two music settings (sound device, kind of music file listed by the chooser) and their
// two-byte file KALMIR#1.CFG in the issue folder. Read once at start-up, written once at the
// orderly end.
#include <cstddef>
#include <cstdint>

namespace kalmir {

inline constexpr const char* kSettingsFile = "KALMIR#1.CFG";
inline constexpr std::size_t kSettingsBytes = 2;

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

struct SoundSettings {
    std::uint8_t deviceChoice = kDeviceSilence;
    std::uint8_t musicType = kMusicModules;
};

extern SoundSettings soundSettings;

// Both settings back to 1 (silence, modules), as at program start.
void resetSoundSettings();

// Reads KALMIR#1.CFG (from the issue folder, or from the configuration folder for an issue that
// cannot keep it: host::issueFiles.settingsPath); a missing, unreadable or short file gives both
// settings 1. Values are taken as they are.
void readSettings();

// Writes the two bytes to KALMIR#1.CFG (through a temporary file renamed over it). A failure
// ends the program with the failed operation's code (the create's, e.g. 5; 101 for the write)
// and the file name.
void writeSettings();

}  // namespace kalmir
