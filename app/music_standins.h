#pragma once
// Stand-ins for the music side of the main screen until the sound-device menu, the settings
// file and the music chooser join the reader: each does the least that keeps the screen right.
#include <string_view>

namespace kalmir {

// Settings: nothing is read yet, nothing is written.
void readSettings();
void writeSettings();

// Background music: none is started yet.
void startMusic();

// The "MUZYKA" button: no menu yet.
void soundDeviceMenu();

// The now-playing field in the bottom bar, drawn with `text`.
void showNowPlaying(std::string_view text);

// A click on the now-playing field: no chooser yet.
void chooseMusicFile();

}  // namespace kalmir
