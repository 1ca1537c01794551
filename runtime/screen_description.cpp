#include "runtime/screen_description.h"

namespace kalmir {

ScreenDescription screenDescription;

void resetScreenDescription() { screenDescription = ScreenDescription{}; }

}  // namespace kalmir
