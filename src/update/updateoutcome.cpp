/*
 * Current UTC time as ISO 8601 text; empty when gmtime_r fails.
 */
#include "update/updateoutcome.h"

#include <ctime>

std::string UtcTimestampNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc {};
    char text[32] = {};
    if (::gmtime_r(&now, &utc))
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}
