// Which firmware files the "..." dialog offers for each kind of device.
#include "ui/firmwarefilter.h"

#include <gtest/gtest.h>

// Only CONN_LEGACYOLD gets the *.xla filter. Every other kind in the table, CONN_UNDEF included,
// gets *.qvu, and both filters keep an all-files entry as the second choice.
TEST(FirmwareFileFilter, OnlyOldLegacySensorsTakeXlaFiles)
{
    const wxString xla = "Firmware files (*.xla)|*.xla|All files (*.*)|*.*";
    const wxString qvu = "Firmware files (*.qvu)|*.qvu|All files (*.*)|*.*";
    const struct {
        tag_eConnection kind;
        wxString filter;
    } cases[] = {
        {CONN_LEGACYOLD, xla}, {CONN_UNDEF, qvu}, {CONN_RAW, qvu}, {CONN_LEGACYNEW, qvu}, {CONN_VISA, qvu},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FirmwareFileFilter(c.kind), c.filter) << c.kind;
}
