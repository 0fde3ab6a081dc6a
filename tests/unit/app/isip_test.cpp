// Whether a host text is taken for a dotted IPv4 address.
#include "app/appcore.h"

#include <gtest/gtest.h>

TEST(IsIP, DottedFormWithoutRangeCheck)
{
    struct SCase {
        const char *text;
        bool ip;
    };
    const SCase cases[] = {
        {"192.168.0.10", true},
        {"300.1.1.1", true},           // the parts are not range-checked
        {"1.2.3.", true},              // a trailing dot ends the text without an empty part
        {"192.168.0", false},          // two dots
        {"192.168..10", false},        // empty part
        {"1...", false},               // empty parts before the trailing dot
        {"1.2..", false},
        {".1.2.3", false},
        {"...", false},
        {"a.b.c.d", false},
        {" 192.168.0.10", false},
        {"1.2.3.99999999999999999999999", false}, // no unsigned number
    };
    for (const SCase &c : cases)
        EXPECT_EQ(CAppCore::IsIP(c.text), c.ip) << c.text;
}
