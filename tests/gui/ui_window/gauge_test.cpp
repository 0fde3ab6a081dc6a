// The gauge painted into a bitmap of its own size, read back pixel by pixel.
#include "ui/gauge.h"

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>

// Failures name the colour, not its address.
inline void PrintTo(const wxColour &colour, std::ostream *out)
{
    *out << colour.GetAsString(wxC2S_CSS_SYNTAX).utf8_str().data();
}

namespace {

constexpr int kWidth = 647;
constexpr int kHeight = 16;
const wxColour kBar(255, 0, 0);
const wxColour kFill(0, 0, 255);
const wxColour kBorder(0, 255, 0);

class GaugeTest : public ::testing::Test {
protected:
    // Runs before each test, so every test gets a new frame and gauge with the three test colours,
    // which share no pixel value with each other or with the black the bitmap starts from.
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "gauge");
        gauge = new CGauge(frame, 1001, 0, 100, wxDefaultPosition, wxSize(kWidth, kHeight), 6);
        gauge->SetForegroundColour(kBar);
        gauge->SetBackgroundColour(kFill);
        gauge->SetBorderColour(kBorder);
    }
    // Deleting the frame also destroys the gauge, and any other gauge created on it, because
    // wxWidgets deletes child windows with their parent.
    void TearDown() override { delete frame; }

    // Renders straight into an offscreen bitmap instead of the screen, so no window has to be
    // shown. Clearing to black leaves any pixel that Render does not touch in none of the test
    // colours.
    wxImage Paint() const
    {
        wxBitmap bitmap(kWidth, kHeight, 24);
        {
            wxMemoryDC dc(bitmap);
            dc.SetBackground(*wxBLACK_BRUSH);
            dc.Clear();
            gauge->Render(dc, wxPoint(0, 0), wxSize(kWidth, kHeight));
        }
        return bitmap.ConvertToImage();
    }
    static wxColour At(const wxImage &image, int x, int y)
    {
        return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
    }
    // Width of the run of bar-coloured pixels on the middle row, starting at x = 1.
    static int BarPixels(const wxImage &image)
    {
        // Starts at x = 1 because column 0 is the border. If column 1 is not bar-coloured, the
        // result is 0.
        int x = 1;
        while (x < kWidth && At(image, x, kHeight / 2) == kBar)
            ++x;
        return x - 1;
    }
    // An ASSERT failure returns only from this helper; the calling test carries on with its
    // remaining checks.
    static void ExpectBorderAllRound(const wxImage &image)
    {
        for (int x = 0; x < kWidth; ++x) {
            ASSERT_EQ(At(image, x, 0), kBorder) << "top, x=" << x;
            ASSERT_EQ(At(image, x, kHeight - 1), kBorder) << "bottom, x=" << x;
        }
        for (int y = 0; y < kHeight; ++y) {
            ASSERT_EQ(At(image, 0, y), kBorder) << "left, y=" << y;
            ASSERT_EQ(At(image, kWidth - 1, y), kBorder) << "right, y=" << y;
        }
    }

    wxFrame *frame = nullptr;
    CGauge *gauge = nullptr;
};

} // namespace

// The inner width is 645 pixels, 647 minus one border column on each side. At 50, half of 645 is
// 322.5, and the case expects 322.
TEST_F(GaugeTest, BarWidthFollowsTheClampedValue)
{
    const struct {
        int set;
        int stored;
        int barPixels;
    } cases[] = {
        {100, 100, 645},
        {50, 50, 322},
        {150, 100, 645},
        {1, 1, 5},
        {99, 99, 638},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.set);
        gauge->SetValue(c.set);
        EXPECT_EQ(gauge->GetValue(), c.stored);
        const wxImage image = Paint();
        EXPECT_EQ(BarPixels(image), c.barPixels);
        // The bar fills the inner height, rows 1 to 14, and nothing beyond its width.
        for (int y = 1; y < kHeight - 1; ++y) {
            EXPECT_EQ(At(image, 1, y), kBar) << "y=" << y;
            EXPECT_EQ(At(image, c.barPixels, y), kBar) << "y=" << y;
        }
        // A full bar (645) ends next to the right border at column 646, so there is no fill pixel
        // after it to check.
        if (c.barPixels < kWidth - 2) {
            EXPECT_EQ(At(image, c.barPixels + 1, kHeight / 2), kFill);
        }
        ExpectBorderAllRound(image);
    }
}

// At the minimum the bar's width is -1: whatever the toolkit draws for that
// stays at the left edge, the inner area shows the fill colour.
TEST_F(GaugeTest, MinimumAndBelowShowAnEmptyBar)
{
    for (int set : {0, -5}) {
        SCOPED_TRACE(set);
        gauge->SetValue(set);
        EXPECT_EQ(gauge->GetValue(), 0);
        const wxImage image = Paint();
        // Starts at column 2 because column 1 is where the toolkit may draw something for a width
        // of -1.
        for (int x = 2; x < kWidth - 1; ++x)
            ASSERT_EQ(At(image, x, kHeight / 2), kFill) << "x=" << x;
    }
}

TEST_F(GaugeTest, EqualMinAndMaxPaintAnEmptyBarWhateverTheValue)
{
    // Min and max are both 5. The frame owns this gauge, so TearDown frees it along with the
    // frame.
    CGauge *flat = new CGauge(frame, wxID_ANY, 5, 5, wxDefaultPosition, wxSize(kWidth, kHeight));
    flat->SetForegroundColour(kBar);
    flat->SetBackgroundColour(kFill);
    flat->SetBorderColour(kBorder);
    flat->SetValue(50);
    EXPECT_EQ(flat->GetValue(), 5);
    EXPECT_EQ(flat->Fraction(), 0.0);
    // Paint always renders through `gauge`, so the pointer is switched to the flat gauge. The
    // fixture's own gauge remains a child of the frame.
    gauge = flat;
    const wxImage image = Paint();
    for (int x = 2; x < kWidth - 1; ++x)
        ASSERT_EQ(At(image, x, kHeight / 2), kFill) << "x=" << x;
}

TEST_F(GaugeTest, ColoursAreStoredNotHandedToTheToolkit)
{
    // The qualified call bypasses CGauge's accessor and reads the colour the wxWindow base holds.
    const wxColour toolkitBackground = gauge->wxWindow::GetBackgroundColour();
    EXPECT_TRUE(gauge->SetBackgroundColour(wxColour(1, 2, 3)));
    EXPECT_EQ(gauge->GetBackgroundColour(), wxColour(1, 2, 3));
    EXPECT_EQ(gauge->wxWindow::GetBackgroundColour(), toolkitBackground);
}

TEST(GaugeCreation, ByClassNameAndWithoutBorder)
{
    wxFrame *frame = new wxFrame(nullptr, wxID_ANY, "gauge");
    // Returns null unless CGauge is registered for creation by class name.
    wxObject *object = wxCreateDynamicObject("CGauge");
    ASSERT_NE(object, nullptr);
    CGauge *gauge = wxDynamicCast(object, CGauge);
    ASSERT_NE(gauge, nullptr);
    // The test then expects the border bits to be cleared to wxBORDER_NONE while the bits of 6 are
    // kept.
    ASSERT_TRUE(gauge->Create(frame, wxID_ANY, 10, 20, wxDefaultPosition, wxSize(100, 16), wxBORDER_SUNKEN | 6));
    EXPECT_EQ(gauge->GetValue(), 10);
    EXPECT_EQ(gauge->GetWindowStyleFlag() & wxBORDER_MASK, static_cast<long>(wxBORDER_NONE));
    EXPECT_EQ(gauge->GetWindowStyleFlag() & 6, 6);
    delete frame;
}
