#include "base/logger.h"

#include "base/mtsfmt.h"

#include <wx/datetime.h>
#include <wx/strconv.h>
#include <wx/utils.h>

#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

CWylLogger *CWylLogger::m_pInstance = nullptr;

namespace {

const wchar_t kLogBaseName[] = L"tindra";
const wchar_t kLogExtension[] = L".log";

// The log lies under a predictable name in a world-writable directory, so a
// symbolic link planted there must not redirect our writes: the file is opened
// without following links, and a run that meets one simply logs nothing.
// A named pipe in its place would block the open until someone reads it and
// kill the process when the reader goes: the open never waits, and pipes and
// sockets are not logged to.
FILE *OpenForAppendNoFollow(const wxString &path)
{
    const int fd = ::open(path.fn_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    FILE *fp = nullptr;
    if (::fstat(fd, &st) == 0 && !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode))
        fp = ::fdopen(fd, "a");
    if (!fp)
        ::close(fd);
    return fp;
}

} // namespace

CWylLogger::CWylLogger()
    : file(OpenForAppendNoFollow(LogFilePath()))
{
}

CWylLogger::~CWylLogger()
{
    // Data the device refused is lost either way; closing reports nothing.
    if (file)
        std::fclose(file);
}

CWylLogger *CWylLogger::Instance()
{
    if (!m_pInstance)
        m_pInstance = new CWylLogger();
    return m_pInstance;
}

bool CWylLogger::Close()
{
    delete m_pInstance;
    m_pInstance = nullptr;
    return true;
}

const wchar_t *CWylLogger::TagFor(int type)
{
    switch (type) {
    case LOG_INFO: return L"[Info]    ";
    case LOG_HINT: return L"[Hint]    ";
    case LOG_WARNING: return L"[Warning] ";
    case LOG_ERROR: return L"[Error]   ";
    case LOG_FATAL: return L"[Fatal]   ";
    default: return L"[???]     ";
    }
}

wxString CWylLogger::LogDirectory()
{
    wxString dir;
    if (wxGetEnv("TEMP", &dir) || wxGetEnv("TMP", &dir))
        return dir;
    return "/tmp";
}

wxString CWylLogger::LogFileNameFor(const wxString &fullName)
{
    wxString cleaned;
    for (wxUniChar c : fullName) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        cleaned += keep ? c : wxUniChar('_');
    }
    if (cleaned.empty())
        return wxString(kLogBaseName) + kLogExtension;
    return wxString(kLogBaseName) + "_" + cleaned + kLogExtension;
}

wxString CWylLogger::FullNameFromRealNameField(const char *field)
{
    if (!field)
        return wxString();
    const std::string whole(field);
    const std::string name = whole.substr(0, whole.find(','));
    const wxString decoded = wxString::FromUTF8(name.c_str());
    if (decoded.empty() && !name.empty())
        return wxString(name.c_str(), wxConvISO8859_1);
    return decoded;
}

wxString CWylLogger::UserFullName()
{
    // wxGetUserName decodes the field with the current locale, which is plain
    // ASCII when no locale is set; account databases hold UTF-8.
    const struct passwd *pw = ::getpwuid(::getuid());
    if (!pw || !pw->pw_gecos)
        return wxGetUserName();
    return FullNameFromRealNameField(pw->pw_gecos);
}

wxString CWylLogger::LogFilePath()
{
    return LogDirectory() + "/" + LogFileNameFor(UserFullName());
}

void CWylLogger::Log(const wchar_t *category, eLogType type, const wchar_t *format, ...)
{
    wxMutexLocker lock(mutex);
    if (type == LOG_NONE || !file)
        return;

    const wxDateTime now = wxDateTime::Now();
    const wxString header = mtsFmt::Format(L"%04d-%02d-%02d %02d:%02d:%02d %s %s",
        now.GetYear(), static_cast<int>(now.GetMonth()) + 1, static_cast<int>(now.GetDay()),
        static_cast<int>(now.GetHour()), static_cast<int>(now.GetMinute()), static_cast<int>(now.GetSecond()),
        category ? category : L"", TagFor(type));

    va_list args;
    va_start(args, format);
    const wxString body = mtsFmt::FormatV(format, args);
    va_end(args);

    // The UTF-8 buffer may borrow from the string, so the string must outlive it.
    const wxString text = header + body + "\n";
    const wxScopedCharBuffer line = text.utf8_str();
    // One write per record to a file opened for appending: processes that
    // share the log (parallel silent runs of one account) never split each
    // other's records, however long. Failures are ignored: the record is
    // lost, the caller goes on, and the next record is tried afresh.
    const ssize_t written = ::write(::fileno(file), line.data(), line.length());
    static_cast<void>(written);
}
