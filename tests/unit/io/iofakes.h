// Test doubles for the instrument I/O: a resolver with a table of names, and
// the I/O parts put together as the program does, on a host that records its
// window hooks. The clock and the message box are the tests' shared ones.
#pragma once

#include "base/clock.h"
#include "base/dialogs.h"
#include "boxseam.h"
#include "fakeclock.h"
#include "base/logger.h"
#include "io/channel.h"
#include "io/hostnames.h"
#include "io/iohost.h"
#include "io/libraries.h"
#include "io/resolver.h"

#include <wx/event.h>

#include <arpa/inet.h>
#include <map>
#include <string>
#include <vector>

class CTableResolver : public IHostResolver {
public:
    // Names of the table resolve to their address; dotted addresses to themselves; the rest fail.
    std::map<wxString, wxString> names;
    std::vector<std::string> lookups;

    wxString LookUpIPv4(const wxString &host) override
    {
        lookups.push_back(host.ToStdString());
        const auto found = names.find(host);
        if (found != names.end())
            return found->second;
        in_addr parsed{};
        return inet_pton(AF_INET, host.utf8_str(), &parsed) == 1 ? host : wxString();
    }
    wxString LookUpName(const wxString &address) override
    {
        for (const auto &[name, value] : names) {
            if (value == address)
                return name;
        }
        return wxString();
    }
};

// The tests' one clock and box seam.
using testsupport::CFakeClock;
using CRecordingMessageBox = testsupport::CScriptedBoxes;

// What the program gives the I/O: status texts of a silent run go to the log
// as the program's SETSTATUS writes them; the window hooks are recorded.
class CRecordingIoHost : public IIoHost {
public:
    CRecordingIoHost(bool logging, bool silent) : m_bLogging(logging), m_bSilent(silent) {}
    std::vector<std::string> hooks;

    bool SETSTATUS(const wxString &text) override
    {
        if (m_bSilent && m_bLogging)
            CWylLogger::Instance()->Log(L"SETSTATUS", LOG_INFO, L"%s", text.wc_str());
        return true;
    }
    bool IsSilent() const override { return m_bSilent; }
    bool IsLogging() const override { return m_bLogging; }
    void BeginDeviceWait() override { hooks.push_back("begin-wait"); }
    void EndDeviceWait() override { hooks.push_back("end-wait"); }
    void ShowBusyNotice(const wxString &text) override { hooks.push_back("notice:" + text.ToStdString()); }
    void HideBusyNotice() override { hooks.push_back("hide-notice"); }
    wxEvtHandler *SocketEventOwner() override { return &owner; }

    wxEvtHandler owner;

private:
    bool m_bLogging;
    bool m_bSilent;
};

// The driver libraries (none loaded unless a test loads them), a channel and
// the host names on one recording host.
struct CTestIo {
    explicit CTestIo(bool logging = false, bool silent = false) : host(logging, silent) {}
    CRecordingIoHost host;
    CDriverLibraries libraries;
    CSharedLegacySession legacySession;
    CChannel channel{host, libraries, legacySession};
    CHostNames hostNames{host};
};
