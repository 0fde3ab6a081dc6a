/*
 * Builds the download message in memory from a firmware file. DownloadMessageHeader supplies the
 * header, the file is read whole into the same buffer behind it, and a line feed and a zero byte
 * close it. The object owns that buffer, and each GetSCPI frees the previous one before building
 * anew.
 */
#include "update/fwupdatedata.h"

#include "base/mtsfmt.h"

#include <new>
#include <wx/file.h>
#include <wx/filefn.h>

bool CFWUpdateData::IsOkay() const
{
    if (!wxFileExists(m_strPath))
        return false;
    wxFile file;
    return file.Open(m_strPath, wxFile::read);
}

wxString DownloadMessageHeader(const wxString &command, uint64_t dataLength)
{
    // The length is formatted first so that its digit count can be written in front of it: 1234
    // bytes give "#41234".
    const wxString length = mtsFmt::Format(L"%lld", static_cast<long long>(dataLength));
    return command + " " + mtsFmt::Format(L"#%ld", static_cast<long>(length.length())) + length;
}

namespace {

// Reads exactly `count` bytes; a file that ended early (cut short after its
// size was taken) is a failed read, never a message padded with zeros.
bool ReadExactly(wxFile &file, uint8_t *into, uint64_t count)
{
    // file.Read may return fewer bytes than asked for, so reading repeats until count reaches
    // zero.
    while (count > 0) {
        const ssize_t got = file.Read(into, static_cast<size_t>(count));
        if (got <= 0)
            return false;
        into += got;
        count -= static_cast<uint64_t>(got);
    }
    return true;
}

} // namespace

uint8_t *CFWUpdateData::GetSCPI(const wxString &command, uint64_t *size)
{
    Cleanup();
    m_strCmd = command;

    if (!wxFileExists(m_strPath))
        return nullptr;
    wxFile file;
    if (!file.Open(m_strPath, wxFile::read))
        return nullptr;
    const wxFileOffset length = file.Length();
    if (length < 0)
        return nullptr;

    const uint64_t dataLength = static_cast<uint64_t>(length);
    if (dataLength > kMaxFirmwareImageSize)
        return nullptr;
    const wxString headerText = DownloadMessageHeader(m_strCmd, dataLength);
    const wxScopedCharBuffer header = headerText.mb_str(wxConvLibc);
    // The added 1 is the closing line feed; the allocation below takes one byte more for the zero,
    // which messageSize does not count.
    const uint64_t messageSize = dataLength + header.length() + 1;
    if (size)
        *size = messageSize;

    uint8_t *buffer = new (std::nothrow) uint8_t[messageSize + 1];
    if (!buffer)
        return nullptr;
    std::copy(header.data(), header.data() + header.length(), buffer);
    if (!ReadExactly(file, buffer + header.length(), dataLength)) {
        delete[] buffer;
        return nullptr;
    }
    // For example, the header "CMD #13" (7 bytes) with 3 data bytes gives a messageSize of 11: the
    // data sits at 7 to 9, the line feed at 10 and the zero at 11.
    buffer[messageSize - 1] = '\n';
    buffer[messageSize] = 0;

    m_pBuffer = buffer;
    m_nSize = messageSize;
    return m_pBuffer;
}

void CFWUpdateData::Cleanup()
{
    delete[] m_pBuffer;
    m_pBuffer = nullptr;
    m_nSize = 0;
}
