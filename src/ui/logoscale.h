// How a picture is fitted into a box: shrunk, never enlarged, proportions kept.
#pragma once

struct PictureSize {
    int width;
    int height;
};

PictureSize FitPictureInto(PictureSize picture, PictureSize box);
