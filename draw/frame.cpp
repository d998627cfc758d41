/*
 * Defines the three shared frame pointers, which start null, without frame storage.
 */
#include "draw/frame.h"

Frame* IncomingFrame = nullptr;
Frame* ShownFrame = nullptr;
Frame* MaskFrame = nullptr;
