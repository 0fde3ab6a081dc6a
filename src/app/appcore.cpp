#include "app/appcore.h"

#include "app/clock.h"
#include "app/ids.h"
#include "app/logger.h"
#include "io/transport.h"
#include "io/xlacalls.h"
#include "persist/assoc.h"
#include "persist/config.h"
#include "ui/statusblink.h"
#include "update/fwupdatedata.h"
#include "update/progresssink.h"

#include <wx/dynlib.h>
#include <wx/fileconf.h>
#include <wx/filename.h>

CAppCore::CAppCore(wxEvtHandler *timerOwner, bool logging, bool silent, wxString resource, wxString firmware,
    wxString exchange)
    : m_bSilent(silent)
    , m_bLogging(logging)
    , m_strSilentResource(resource)
    , m_strSilentFirmware(firmware)
    , m_strExchangeFile(exchange)
    , m_tmrScan(timerOwner, ID_TIMER_SCAN)
    , m_tmrUpdate(timerOwner, ID_TIMER_UPDATE)
    , m_pEventOwner(timerOwner)
    , m_pRawTransport(MakeRawTransport(*this))
    , m_pVisaTransport(MakeVisaTransport(*this))
    , m_pLegacyTransport(MakeLegacyTransport(*this))
    , m_pNoTransport(MakeNoTransport(*this))
{
    m_pConfig = CreateSettingsObject();
}

CAppCore::~CAppCore()
{
    // Idempotent: CAppDlg has already released everything in its own order.
    ReleaseOwnedResources();
}

bool CAppCore::SETSTATUS(const wxString &text)
{
    if (m_pProgressSink)
        m_pProgressSink->OnStatus(text);
    if (m_bSilent) {
        if (m_bLogging)
            CWylLogger::Instance()->Log(L"SETSTATUS", LOG_INFO, L"%s", text.wc_str());
        return true;
    }
    if (IStatusLine *line = GetStatusLine())
        ShowStatusWithBlink(*line, text, Clock());
    return true;
}

bool CAppCore::CheckSilentArguments()
{
    if (m_bLogging) {
        CWylLogger *log = CWylLogger::Instance();
        log->Log(L"Constructor", LOG_INFO, L"SilentMode: Firmware = '%s'", m_strSilentFirmware.wc_str());
        log->Log(L"Constructor", LOG_INFO, L"SilentMode: Resource = '%s'", m_strSilentResource.wc_str());
        log->Log(L"Constructor", LOG_INFO, L"SilentMode: Exchange = '%s'", m_strExchangeFile.wc_str());
    }
    if (wxFileName::FileExists(m_strSilentFirmware))
        return true;
    if (m_bLogging)
        CWylLogger::Instance()->Log(L"Constructor", LOG_INFO, L"File %s not found", m_strSilentFirmware.wc_str());
    return false;
}

void CAppCore::ReleaseOwnedResources()
{
    // A raw socket still open would deliver its events to a handler that is going.
    CloseCommunication(CONN_RAW);

    delete m_pFWData;
    m_pFWData = nullptr;
    m_pTxData = nullptr;
    m_nTxSize = 0;

    if (m_pLegacyLib) {
        // The driver is closed even when it was never opened: it counts its own users.
        if (m_pLegacyLib->IsLoaded()) {
            xla::CloseDriver(m_pLegacyLib);
            m_pLegacyLib->Unload();
        }
        delete m_pLegacyLib;
        m_pLegacyLib = nullptr;
    }
    if (m_pVisaLib) {
        if (m_pVisaLib->IsLoaded())
            m_pVisaLib->Unload();
        delete m_pVisaLib;
        m_pVisaLib = nullptr;
    }

    delete m_pConfig; // writes pending changes to the file
    m_pConfig = nullptr;
    CAssoc::Destroy();
}
