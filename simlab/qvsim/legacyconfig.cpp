/*
 * Supplies the lab file reader with the field names that belong to legacy sensors, maps result
 * kind names to their numbers and checks texts bound for the legacy driver's list.
 */
#include "legacyconfig.h"

#include <map>

namespace qvsim {

const std::vector<std::string> &LegacyOnlyFields()
{
    // Built once on first call and handed out by reference, so repeated lookups copy nothing.
    static const std::vector<std::string> fields = {"type", "usable", "results_before_answer", "update_time_ms",
                                                    "least_state_ms", "hold_states_until_read", "reject_firmware",
                                                    "odd_states", "update_open_fails", "update_no_session"};
    return fields;
}

const std::vector<std::string> &LegacyCommonFields()
{
    static const std::vector<std::string> fields = {"name", "kind", "resource", "maker", "model", "serial",
                                                    "firmware", "answer_delay_ms"};
    return fields;
}

int LegacyResultKind(const std::string &name)
{
    // The numbers are not consecutive, so callers take them only from this table.
    static const std::map<std::string, int> kinds = {
        {"binary", 0}, {"bitfield", 2}, {"status_bits", 3}, {"float_array", 4}, {"float", 5},
        {"average", 6}, {"min_max", 7}, {"long", 8}, {"counter", 9},
    };
    const auto it = kinds.find(name);
    return it == kinds.end() ? -1 : it->second;
}

std::string CheckLegacyText(const std::string &text, bool mayBeEmpty)
{
    // Checks run in this order, so a 128-character text of tabs is reported as too long, not as
    // unprintable.
    if (text.empty() && !mayBeEmpty)
        return "must not be empty";
    if (text.size() > kMaxLegacyText)
        return "is longer than " + std::to_string(kMaxLegacyText) + " characters";
    // Any byte outside 0x20..0x7e fails, so tabs, line feeds and every byte of a UTF-8 sequence
    // are refused.
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7e)
            return "must hold printable ASCII characters only";
    return {};
}

} // namespace qvsim
