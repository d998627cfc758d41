#pragma once
// What the VGA BIOS loads into the DAC when it sets mode 13h.

#include "platform/dac.h"

namespace pc {

const TPalette6& BiosDefaultPalette();

}  // namespace pc
