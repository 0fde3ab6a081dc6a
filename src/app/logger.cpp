#include "app/logger.h"

#include "app/mtsfmt.h"

#include <wx/datetime.h>
#include <wx/strconv.h>
#include <wx/utils.h>

#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

CWylLogger *CWylLogger::m_pInstance = nullptr;

namespace {

const wchar_t kLogBaseName[] = L"tindra";
const wchar_t kLogExtension[] = L".log";

// The log lies under a predictable name in a world-writable directory, so a
// symbolic link planted there must not redirect our writes: the file is opened
// without following links, and a run that meets one simply logs nothing.
FILE *OpenForAppendNoFollow(const wxString &path)
{
    const int fd = ::open(path.fn_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    FILE *fp = ::fdopen(fd, "a");
    if (!fp)
        ::close(fd);
    return fp;
}

} // namespace

CWylLogger::CWylLogger()
{
    if (FILE *fp = OpenForAppendNoFollow(LogFilePath()))
        file.Attach(fp);
}

CWylLogger::~CWylLogger()
{
    if (file.IsOpened())
        file.Close();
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

wxString CWylLogger::UserFullName()
{
    // wxGetUserName decodes the field with the current locale, which is plain
    // ASCII when no locale is set; account databases hold UTF-8.
    const struct passwd *pw = ::getpwuid(::getuid());
    if (!pw || !pw->pw_gecos)
        return wxGetUserName();
    std::string field(pw->pw_gecos);
    field = field.substr(0, field.find(','));
    wxString name = wxString::FromUTF8(field.c_str());
    if (name.empty() && !field.empty())
        name = wxString(field.c_str(), wxConvISO8859_1);
    return name;
}

wxString CWylLogger::LogFilePath()
{
    return LogDirectory() + "/" + LogFileNameFor(UserFullName());
}

void CWylLogger::Log(const wchar_t *category, eLogType type, const wchar_t *format, ...)
{
    wxMutexLocker lock(mutex);
    if (type == LOG_NONE || !file.IsOpened())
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
    file.Seek(0, wxFromEnd);
    file.Write(line.data(), line.length());
    file.Flush();
}
