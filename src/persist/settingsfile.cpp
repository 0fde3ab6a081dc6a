#include "persist/settingsfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/convauto.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/mstream.h>

namespace {

// Catches what the toolkit logs while it reads the file (it would otherwise
// pop up a box) and counts the complaints: any means the file did not parse.
class CReadComplaints : public wxLog {
public:
    CReadComplaints() : m_pPrevious(wxLog::SetActiveTarget(this)) {}
    ~CReadComplaints() override { wxLog::SetActiveTarget(m_pPrevious); }
    CReadComplaints(const CReadComplaints &) = delete;
    CReadComplaints &operator=(const CReadComplaints &) = delete;

    int Count() const { return m_nCount; }

protected:
    void DoLogRecord(wxLogLevel level, const wxString &, const wxLogRecordInfo &) override
    {
        if (level <= wxLOG_Warning)
            ++m_nCount;
    }

private:
    wxLog *m_pPrevious;
    int m_nCount = 0;
};

// What lies at the settings path before the toolkit reads it, found with
// the system calls so that nothing is logged. A NUL byte marks junk: the
// toolkit would cut its line there when writing it back and glue the next
// line to it.
CSettingsFile::Source ProbeFile(const wxString &path)
{
    struct stat info;
    if (::stat(path.fn_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return CSettingsFile::Source::None;
    const int fd = ::open(path.fn_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return CSettingsFile::Source::Unreadable;
    CSettingsFile::Source found = CSettingsFile::Source::Read;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            found = CSettingsFile::Source::Unreadable;
        if (n <= 0)
            break;
        if (std::memchr(buffer, '\0', static_cast<size_t>(n)))
            found = CSettingsFile::Source::Repaired;
    }
    ::close(fd);
    return found;
}

bool WriteAll(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Makes the rename itself survive a power cut.
void SyncFolderOf(const std::string &path)
{
    std::string copy(path);
    const int fd = ::open(::dirname(copy.data()), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

bool WriteFileAtomically(const wxString &path, const std::string &bytes)
{
    const std::string target(path.fn_str());
    std::string temp = target + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.c_str(), target.c_str()) == 0) {
        SyncFolderOf(target);
        return true;
    }
    ::unlink(temp.c_str());
    return false;
}

CSettingsFile::CSettingsFile(const wxString &appName, const wxString &localPath)
    : wxFileConfig(appName, wxEmptyString, localPath, wxEmptyString,
          wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_GLOBAL_FILE, wxConvAuto())
    , m_strLocalPath(localPath)
{
    // Paths are stored as typed; "$" in one is not a variable.
    SetExpandEnvVars(false);
    // The toolkit's own write replaces the file in two steps; ours does it in one.
    DisableAutoSave();
}

CSettingsFile *CSettingsFile::Open(const wxString &appName, const wxString &localPath)
{
    const Source found = ProbeFile(localPath);
    CReadComplaints complaints;
    // The toolkit's debug checks fire on some junk (a line "=" has no key);
    // that is the file's fault, not the program's, and is handled here.
    const wxAssertHandler_t previousAssertHandler = wxSetAssertHandler(nullptr);
    CSettingsFile *file = new CSettingsFile(appName, localPath);
    wxSetAssertHandler(previousAssertHandler);
    file->m_eSource = found == Source::Read && complaints.Count() > 0 ? Source::Repaired : found;
    return file;
}

CSettingsFile::~CSettingsFile()
{
    Flush();
}

bool CSettingsFile::DoWriteString(const wxString &key, const wxString &value)
{
    m_bChanged = true;
    return wxFileConfig::DoWriteString(key, value);
}

bool CSettingsFile::DoWriteLong(const wxString &key, long value)
{
    m_bChanged = true;
    return wxFileConfig::DoWriteLong(key, value);
}

bool CSettingsFile::Flush(bool)
{
    if (!m_bChanged)
        return true;
    if (m_eSource == Source::Unreadable || m_strLocalPath.empty())
        return false;
    std::string bytes;
    if (!Serialize(&bytes) || !WriteFileAtomically(m_strLocalPath, bytes))
        return false;
    m_bChanged = false;
    m_eSource = Source::Read;
    return true;
}

bool CSettingsFile::Serialize(std::string *bytes)
{
    wxLogNull quiet;
    wxMemoryOutputStream out;
    if (m_eSource == Source::Repaired) {
        // Only what parsed survives: the junk lines the toolkit keeps would
        // make the file fail again at the next start.
        wxMemoryInputStream nothing("", 0);
        wxFileConfig clean(nothing, wxConvAuto());
        wxString name;
        long cookie = 0;
        for (bool more = GetFirstEntry(name, cookie); more; more = GetNextEntry(name, cookie))
            if (!name.empty() && !name.Contains("/"))
                clean.Write(name, Read(name, wxString()));
        if (!clean.Save(out, wxConvAuto()))
            return false;
    } else if (!Save(out, wxConvAuto())) {
        return false;
    }
    bytes->resize(out.GetLength());
    out.CopyTo(bytes->data(), bytes->size());
    return true;
}
