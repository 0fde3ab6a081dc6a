// The channel operations over the raw socket, VISA and the legacy driver.
// (Filled by the instrument I/O work; until then every channel fails.)
#include "app/appcore.h"

bool CAppCore::OpenCommunication(tag_eConnection kind, const wxString &)
{
    m_eConnection = kind;
    return false;
}

bool CAppCore::CloseCommunication(tag_eConnection)
{
    return true;
}

bool CAppCore::SendCommand(tag_eConnection, const wxString &)
{
    return false;
}

bool CAppCore::Received(tag_eConnection)
{
    return m_strRxBuffer.Find('\n') != wxNOT_FOUND;
}

bool CAppCore::WaitRxCompleteLineWithTimeout(tag_eConnection kind, uint64_t)
{
    return Received(kind);
}

bool CAppCore::GetSystemError(tag_eConnection, int64_t &, wxString &)
{
    return false;
}

int64_t CAppCore::WriteAllSocketClient(const uint8_t *, uint64_t)
{
    return -1;
}

int64_t CAppCore::DiscardNextResult(int64_t)
{
    return -1;
}

void CAppCore::OnSocket(wxSocketEvent &)
{
}
