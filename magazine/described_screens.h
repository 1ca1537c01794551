#pragma once
// The sound-device menu and the music chooser as text for the screen description
// (magazine/screen_description.h): what they show and where a pointer hits it.
#include <cstdint>

namespace kalmir {

struct ListDialogState;

// The device menu with these selections (its marks).
void describeDeviceMenuMarks(std::uint8_t device, std::uint8_t musicType);

// The list dialog as it stands; nothing is rebuilt while its view and highlight stay.
void describeListDialog(const ListDialogState& dialog);

}  // namespace kalmir
