// What the lab file says about an entry of the legacy driver's device list:
// a legacy sensor of its own (kind "legacy"), or a USB instrument that the
// legacy driver lists too ("legacy_list_type").
#pragma once

#include <string>
#include <vector>

namespace qvsim {

// The update engine runs this long from start to idle unless the lab says otherwise.
constexpr int kDefaultUpdateTimeMs = 6000;
// Each state of the engine shows at least this long, as a real engine's slow
// steps do: a client polling a few times a second sees every one of them.
constexpr int kDefaultLeastStateMs = 1000;
// Texts of the list go into the driver's 128-byte buffers with their null.
constexpr std::size_t kMaxLegacyText = 127;

struct SLegacyConfig {
    bool listed = false; // the legacy driver lists this device
    std::string type;    // its type name in the list, written out in full
    bool usable = true;  // the list's flag
    // Result kinds a sensor queues before the string answer of a query.
    std::vector<int> resultsBeforeAnswer;
    int updateTimeMs = kDefaultUpdateTimeMs;
    int leastStateMs = kDefaultLeastStateMs;
    bool rejectFirmware = false;   // the sensor finds every firmware file's data bad
    bool oddStates = false;        // the engine also reports states 19 and 22
    bool holdStatesUntilRead = false; // each state stays until a client asked for it
    bool updateOpenFails = false;  // XlaUpdateOpen fails
    bool updateNoSession = false;  // XlaUpdateOpen succeeds without a session
};

// Fields of the lab file that only a legacy sensor has.
const std::vector<std::string> &LegacyOnlyFields();
// Fields a legacy sensor may have besides its own.
const std::vector<std::string> &LegacyCommonFields();
// "float" -> 5 and so on; -1 for a name that is no result kind.
int LegacyResultKind(const std::string &name);
// Empty, or what is wrong with a text for the list (resource, type).
std::string CheckLegacyText(const std::string &text, bool mayBeEmpty);

} // namespace qvsim
