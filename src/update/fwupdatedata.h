// A firmware file turned into the download message: the command, a blank, the
// file as an IEEE 488.2 definite-length arbitrary block ("#", the digit count,
// the length, the bytes unchanged) and a line feed. One zero byte follows the
// message and is not counted. The image is held in memory once, inside the
// message.
#pragma once

#include <cstdint>
#include <wx/string.h>

class CFWUpdateData {
public:
    explicit CFWUpdateData(const wxString &path) : m_strPath(path) {}
    virtual ~CFWUpdateData() { delete[] m_pBuffer; }
    CFWUpdateData(const CFWUpdateData &) = delete;
    CFWUpdateData &operator=(const CFWUpdateData &) = delete;

    // The file exists and can be opened for reading.
    bool IsOkay() const;
    // Builds the download message afresh from the file's current contents.
    // Null when the file cannot be read whole, when it is larger than a
    // definite-length block can announce (refused from its size, before any
    // read), or when memory runs out (then after *size was written). The pointer stays valid until the next GetSCPI, Cleanup or
    // the destructor.
    uint8_t *GetSCPI(const wxString &command, uint64_t *size);
    void Cleanup();

private:
    wxString m_strPath;
    wxString m_strCmd;
    uint8_t *m_pBuffer = nullptr;
    uint64_t m_nSize = 0;
};

// The largest image a download message can carry: IEEE 488.2 writes the
// length's digit count as one digit, so at most nine digits. (A single VISA
// write, whose count is 32-bit, could carry about four times as much.)
constexpr uint64_t kMaxFirmwareImageSize = 999999999;

// The text in front of the data: command, blank, "#", digit count, length.
wxString DownloadMessageHeader(const wxString &command, uint64_t dataLength);
