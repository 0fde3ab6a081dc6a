/*
 * Shrinks a picture's size to fit a box, keeping its aspect ratio; it never enlarges. For example,
 * 200 x 100 into 64 x 64 gives factors 0.32 and 0.64, hence 64 x 32.
 */
#include "ui/logoscale.h"

#include <algorithm>

PictureSize FitPictureInto(PictureSize picture, PictureSize box)
{
    if (picture.width <= 0 || picture.height <= 0)
        return picture;
    const double w = picture.width;
    const double h = picture.height;
    const double factorX = box.width < w ? box.width / w : 1.0;
    const double factorY = box.height < h ? box.height / h : 1.0;
    const double factor = std::min(factorX, factorY);
    return PictureSize{static_cast<int>(w * factor), static_cast<int>(h * factor)};
}
