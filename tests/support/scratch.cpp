#include "scratch.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace testsupport {

namespace {

// Taken once, before any test pointed TEMP into its own (later removed) folder.
const std::string &TestTempBase()
{
    static const std::string base = std::filesystem::temp_directory_path().string();
    return base;
}

} // namespace

ScratchDir::ScratchDir()
{
    std::string templ = TestTempBase() + "/tindra-test-XXXXXX";
    if (::mkdtemp(templ.data()))
        m_path = templ;
}

ScratchDir::~ScratchDir()
{
    std::error_code ignored;
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, ignored);
}

Env ScratchDir::IsolatedEnv() const
{
    std::filesystem::create_directories(m_path + "/home/.config");
    return {{"HOME", m_path + "/home"}, {"XDG_CONFIG_HOME", m_path + "/home/.config"}, {"TEMP", m_path},
        {"TMP", kUnset}};
}

void ScratchDir::ApplyIsolatedEnv() const
{
    for (const auto &[name, value] : IsolatedEnv()) {
        if (value == kUnset)
            ::unsetenv(name.c_str());
        else
            ::setenv(name.c_str(), value.c_str(), 1);
    }
}

} // namespace testsupport
