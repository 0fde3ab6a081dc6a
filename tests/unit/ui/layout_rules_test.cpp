/*
 * Checks that FitPictureInto scales a picture down to fit a box, keeps its proportions, never
 * enlarges it, and leaves a zero-sized picture at zero. Each case gives the picture, the box and
 * the expected size, and both sides are compared.
 */
#include "ui/logoscale.h"

#include <gtest/gtest.h>

TEST(LogoScale, ShrinksToFitKeepingProportionsNeverEnlarges)
{
    // Fractions are dropped, not rounded: 100x300 into 64x64 scales by 64/300, which gives a width
    // of 21.33 and so 21; 300x100 into 128x128 gives a height of 42.67 and so 42.
    const struct {
        PictureSize picture, box, expected;
    } cases[] = {
        {{256, 128}, {64, 64}, {64, 32}},
        {{32, 32}, {64, 64}, {32, 32}},
        {{128, 128}, {128, 128}, {128, 128}},
        {{128, 128}, {64, 64}, {64, 64}},
        {{100, 300}, {64, 64}, {21, 64}},
        {{300, 100}, {128, 128}, {128, 42}},
    };
    for (const auto &c : cases) {
        const PictureSize got = FitPictureInto(c.picture, c.box);
        EXPECT_EQ(got.width, c.expected.width) << c.picture.width << "x" << c.picture.height;
        EXPECT_EQ(got.height, c.expected.height) << c.picture.width << "x" << c.picture.height;
    }
}

TEST(LogoScale, EmptyPictureStaysEmpty)
{
    const PictureSize got = FitPictureInto({0, 0}, {64, 64});
    EXPECT_EQ(got.width, 0);
    EXPECT_EQ(got.height, 0);
}
