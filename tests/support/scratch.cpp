/*
 * Makes a private folder for each test with mkdtemp under the machine's temporary folder, and
 * removes it with everything in it when the ScratchDir goes. ApplyIsolatedEnv points HOME, the XDG
 * folders and TEMP into that folder and unsets TMP in this process; the destructor then puts those
 * variables back. Only the first call records the earlier values, so a second call cannot save the
 * isolated values over the real ones.
 */
#include "scratch.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <system_error>

namespace testsupport {

namespace {

// Scratch folders are made where the machine keeps its temporary files, never
// under TEMP or TMP: tests point those into scratch folders of their own.
std::string ScratchParent()
{
    const char *tmpdir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return tmpdir && *tmpdir ? tmpdir : "/tmp";
}

void SetOrUnset(const std::string &name, const std::optional<std::string> &value)
{
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

} // namespace

ScratchDir::ScratchDir()
{
    std::string templ = ScratchParent() + "/tindra-test-XXXXXX";
    if (!::mkdtemp(templ.data()))
        throw std::system_error(errno, std::generic_category(), "cannot make a scratch folder " + templ);
    m_path = templ;
}

ScratchDir::~ScratchDir()
{
    if (m_savedEnv) {
        for (const auto &[name, value] : *m_savedEnv)
            SetOrUnset(name, value);
    }
    std::error_code ignored;
    // The error_code overload never throws, so a folder that cannot be fully removed stays behind
    // without failing the test or throwing from the destructor.
    std::filesystem::remove_all(m_path, ignored);
}

Env ScratchDir::IsolatedEnv() const
{
    std::filesystem::create_directories(m_path + "/home/.config");
    return {{"HOME", m_path + "/home"}, {"XDG_CONFIG_HOME", m_path + "/home/.config"},
        {"XDG_STATE_HOME", m_path + "/home/.local/state"}, {"TEMP", m_path}, {"TMP", kUnset}};
}

void ScratchDir::ApplyIsolatedEnv()
{
    const Env isolated = IsolatedEnv();
    if (!m_savedEnv) {
        m_savedEnv.emplace();
        for (const auto &[name, value] : isolated) {
            const char *old = std::getenv(name.c_str());
            (*m_savedEnv)[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
    }
    for (const auto &[name, value] : isolated)
        SetOrUnset(name, value == kUnset ? std::nullopt : std::optional<std::string>(value));
}

bool MakeFullDevice(const std::string &path)
{
    return ::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) == 0;
}

} // namespace testsupport
