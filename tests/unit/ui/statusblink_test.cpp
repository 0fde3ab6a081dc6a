/*
 * Drives ShowStatusWithBlink against a recording status line and a fake clock. The text is always
 * shown first. Texts that contain "error" in any case then blink four times, with seven 200 ms
 * sleeps in all; any other text is shown once and nothing waits.
 */
#include "fakes.h"

#include <gtest/gtest.h>

#include <algorithm>

// The match is on the whole word "error" inside the text, in any case: "Err" and "Erro" fall
// short, while "Errors" contains it.
TEST(StatusBlink, BlinksOnlyForTextsContainingErrorInAnyCase)
{
    const struct {
        const char *text;
        bool blinks;
    } cases[] = {
        {"Connection Error", true},
        {"error 5", true},
        {"ERROR", true},
        {"Firmware update: eRrOr after transfer", true},
        {"Err", false},
        {"Erro", false},
        {"Errors", true},
        {"Scanning ...", false},
        {"", false},
    };
    for (const auto &c : cases) {
        // A fresh clock and line for each case, so the sleeps and calls counted belong to that one
        // text.
        CFakeClock clock;
        RecordingStatusLine line;
        ShowStatusWithBlink(line, c.text, clock);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsErrorStatusText(c.text), c.blinks);
        EXPECT_EQ(line.calls.front(), std::string("text:") + c.text);
        if (c.blinks) {
            // Each of the four blinks waits once while red, and a wait also falls between two
            // blinks but not after the last: 4 + 3 = 7 waits of 200 ms.
            EXPECT_EQ(clock.sleeps, std::vector<unsigned long>(7, 200));
            EXPECT_EQ(std::count(line.calls.begin(), line.calls.end(), "red"), 4);
        } else {
            EXPECT_TRUE(clock.sleeps.empty());
            EXPECT_EQ(line.calls.size(), 1u);
        }
    }
}

// Red, text, wait, colour back, text; a wait between two blinks and none
// after the last: the bar never stays red.
TEST(StatusBlink, BlinkSequenceEndsWithTheRememberedColour)
{
    CFakeClock clock;
    const wxLongLong start = clock.NowMillis();
    RecordingStatusLine line;
    ShowStatusWithBlink(line, "Connection Error", clock);

    // The background is remembered once, after the first text and before any blink, and each blink
    // shows the text both in red and after the colour is restored.
    std::vector<std::string> expected = {"text:Connection Error", "remember"};
    for (int i = 0; i < 4; ++i) {
        expected.insert(expected.end(),
            {"red", "text:Connection Error", "restore", "text:Connection Error"});
    }
    EXPECT_EQ(line.calls, expected);
    EXPECT_EQ(line.calls.back(), "text:Connection Error");
    // 7 waits of 200 ms move the fake clock on by 1400 ms.
    EXPECT_EQ(clock.NowMillis() - start, wxLongLong(1400));
}

TEST(StatusBlink, EmptyTextClearsWithoutBlinking)
{
    CFakeClock clock;
    RecordingStatusLine line;
    ShowStatusWithBlink(line, wxEmptyString, clock);
    // Empty text still produces one call, showing nothing after "text:", and nothing is remembered
    // or turned red.
    EXPECT_EQ(line.calls, std::vector<std::string>{"text:"});
    EXPECT_TRUE(clock.sleeps.empty());
}
