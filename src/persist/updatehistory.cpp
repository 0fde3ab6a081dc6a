#include "persist/updatehistory.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string HomeFolder()
{
    if (const char *home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd *pw = ::getpwuid(::geteuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/";
}

// Every missing folder of `path`, made for the user alone; an existing one
// is left as it is.
bool MakeFolders(const std::string &path, std::string &error)
{
    for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            error = folder + ": " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos)
            return true;
    }
}

} // namespace

std::string UpdateHistoryPath()
{
    // A relative XDG_STATE_HOME is invalid by the XDG rules and is ignored.
    const char *state = std::getenv("XDG_STATE_HOME");
    const std::string base = state && state[0] == '/' ? state : HomeFolder() + "/.local/state";
    return base + "/tindra/history.jsonl";
}

bool AppendToUpdateHistory(const nlohmann::ordered_json &record, std::string &error)
{
    const std::string path = UpdateHistoryPath();
    if (!MakeFolders(path.substr(0, path.rfind('/')), error))
        return false;
    std::string line = record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    // A line an earlier run left cut short stays a damaged line of its own:
    // this record starts on a line of its own.
    struct stat st {};
    char last = '\n';
    if (::fstat(fd, &st) == 0 && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n')
        line.insert(0, "\n");
    // One write: with O_APPEND the whole line lands at the end, after any
    // other run's line, never inside it.
    ssize_t written = 0;
    do
        written = ::write(fd, line.data(), line.size());
    while (written < 0 && errno == EINTR);
    bool ok = written == static_cast<ssize_t>(line.size());
    if (!ok)
        error = path + ": " + (written < 0 ? std::strerror(errno) : "written only in part");
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        error = path + ": " + std::strerror(errno);
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = path + ": " + std::strerror(errno);
    }
    return ok;
}

CUpdateHistory ReadUpdateHistory()
{
    CUpdateHistory history;
    const std::string path = UpdateHistoryPath();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (errno != ENOENT)
            history.m_strError = path + ": " + std::strerror(errno);
        return history;
    }
    std::string line;
    for (size_t number = 1; std::getline(in, line); ++number) {
        if (line.empty())
            continue;
        nlohmann::ordered_json record = nlohmann::ordered_json::parse(line, nullptr, false);
        if (record.is_object())
            history.m_records.push_back(std::move(record));
        else
            history.m_warnings.push_back(path + ": line " + std::to_string(number) + " is damaged and skipped");
    }
    return history;
}
