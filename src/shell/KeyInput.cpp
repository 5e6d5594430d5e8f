/*
 * Packs the held buttons into one mask: left and right give 1 + 4 = 5.
 */
#include "shell/KeyInput.h"

int32_t MouseButtonMask(bool left, bool middle, bool right) {
    return (left ? 1 : 0) | (middle ? 2 : 0) | (right ? 4 : 0);
}
