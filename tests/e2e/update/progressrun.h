// The silent runs whose progress the tests watch: one lab per test, each run
// with a home of its own, with the suite's display and without one; and the
// phases a run goes through. LAN devices live in 127.0.72.0/24.
#pragma once

#include "silentrun.h"

#include <filesystem>

namespace e2e {

// The phases of the JSON lines or of the terminal line, each once, in the
// order they came.
inline std::vector<std::string> PhaseSequence(const std::vector<std::string> &phases)
{
    std::vector<std::string> sequence;
    for (const auto &phase : phases)
        if (sequence.empty() || sequence.back() != phase)
            sequence.push_back(phase);
    return sequence;
}

using Phases = std::vector<std::string>;
inline const Phases kWholeUpdate = {"opening", "transfer", "flashing", "reboot", "ready", "closing", "report"};

class SilentProgressTest : public DisplayVariantTest {
protected:
    std::string Lan(int host) const
    {
        return "127.0.72." + std::to_string(host + (GetParam() == Display::Inherited ? 0 : 100));
    }
    testsupport::Env ToolEnv(const std::string &name)
    {
        testsupport::Env env = lab.ToolEnv(Home(name));
        return GetParam() == Display::None ? testsupport::WithoutDisplay(env) : env;
    }
};

} // namespace e2e
