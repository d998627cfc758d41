/*
 * Ties each embedded pixel array to its dimensions; width times height must equal that array's
 * length in embedded.h.
 */
#include "assets/assets.h"

#include "assets/embedded.h"

const TPicture Pictures[kPictureCount] = {
    {48, 48, PicturePixels1},   {48, 48, PicturePixels2},
    {48, 48, PicturePixels3},   {118, 130, PicturePixels4},
    {96, 96, PicturePixels5},   {122, 123, PicturePixels6},
    {256, 152, PicturePixels7}, {183, 97, PicturePixels8},
    {203, 162, PicturePixels9}};
