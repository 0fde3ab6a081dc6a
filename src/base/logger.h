// The diagnostic log: one text file in the temporary directory, appended to by
// every run that has logging switched on, one record a line.
#pragma once

#include <wx/string.h>
#include <wx/thread.h>

#include <cstdio>

enum eLogType {
    LOG_NONE = 0,
    LOG_INFO = 1,
    LOG_HINT = 2,
    LOG_WARNING = 3,
    LOG_ERROR = 4,
    LOG_FATAL = 5,
};

class CWylLogger {
public:
    static CWylLogger *Instance();
    static bool Close();

    void Log(const wchar_t *category, eLogType type, const wchar_t *format, ...);

    // The ten-character tag of a record, "[???]     " for unknown types.
    static const wchar_t *TagFor(int type);
    // Where the log lies: the directory from TEMP, TMP or "/tmp", a slash,
    // then the file name for the user's full name.
    static wxString LogFilePath();
    static wxString LogDirectory();
    static wxString LogFileNameFor(const wxString &fullName);
    // The account's real-name field up to its first comma, read as UTF-8.
    static wxString UserFullName();
    // The full name held in an account's real-name (GECOS) field: the text
    // before the first comma, read as UTF-8, or byte by byte as Latin-1 when
    // it is not valid UTF-8.
    static wxString FullNameFromRealNameField(const char *field);

    bool IsOpen() const { return file != nullptr; }

private:
    CWylLogger();
    ~CWylLogger();
    CWylLogger(const CWylLogger &) = delete;
    CWylLogger &operator=(const CWylLogger &) = delete;

    // A plain C stream, not the toolkit's file class: that one reports its
    // own failures in a message box, and nothing the log meets (a full disk,
    // a vanished file) may ever reach the user.
    FILE *file = nullptr;
    wxMutex mutex;
    static CWylLogger *m_pInstance;
};
