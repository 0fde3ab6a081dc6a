// A firmware file turned into the download message.
// (Reading the file and building the message come with the firmware file work.)
#pragma once

#include <cstdint>
#include <wx/string.h>

class CFWUpdateData {
public:
    explicit CFWUpdateData(const wxString &path) : m_strPath(path) {}
    virtual ~CFWUpdateData() { delete[] m_pBuffer; }
    CFWUpdateData(const CFWUpdateData &) = delete;
    CFWUpdateData &operator=(const CFWUpdateData &) = delete;

private:
    wxString m_strPath;
    wxString m_strCmd;
    uint8_t *m_pBuffer = nullptr;
    uint64_t m_nSize = 0;
};
