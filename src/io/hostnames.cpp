// Host names, addresses and the reachability probe of the SCPI port. Every
// lookup goes through the resolver seam (io/resolver.h).
#include "io/hostnames.h"

#include "base/clock.h"
#include "base/mtsfmt.h"
#include "io/drivertext.h"
#include "io/iohost.h"
#include "io/rawsocket.h"
#include "io/resolver.h"

#include <map>
#include <string>
#include <wx/arrstr.h>
#include <wx/socket.h>

namespace {

// A reachability answer stands for this long, for its own host.
constexpr long kReachabilityMemoMillis = 1999;
constexpr int kProbeConnectWaits = 6;
constexpr long kProbeConnectWaitMillis = 100;
const wxString kLocalSuffix = ".local";
// A name resolving to the unspecified address reaches nothing; connecting
// to it would reach this very machine.
const wxString kUnspecifiedAddress = "0.0.0.0";

bool ProbeConnect(const wxString &address, unsigned short port)
{
    wxIPV4address peer;
    if (!peer.Hostname(address) || !peer.Service(port))
        return false;
    wxSocketClient *socket = new wxSocketClient(wxSOCKET_NOWAIT_READ);
    bool connected = socket->Connect(peer, false);
    if (!connected) {
        for (int i = 0; i < kProbeConnectWaits && !socket->WaitOnConnect(0, kProbeConnectWaitMillis); ++i) {
        }
        connected = socket->IsConnected();
    }
    socket->Destroy();
    return connected;
}

} // namespace

// Three dots, digits only, no empty part; the parts are not range-checked
// (999.1.1.1 passes). A trailing dot ends the text without an empty part.
// The toolkit's tokenizer is no help here: it drops every empty part once
// only dots are left, so "1..." would pass.
bool CHostNames::IsIP(const wxString &text)
{
    if (text.Freq('.') != 3)
        return false;
    for (const wxUniChar c : text) {
        if (c != '.' && (c < '0' || c > '9'))
            return false;
    }
    const wxArrayString parts = wxSplit(text, '.', '\0');
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].empty() && i + 1 == parts.size())
            continue;
        unsigned long number = 0;
        if (parts[i].empty() || !parts[i].ToULong(&number, 10))
            return false;
    }
    return true;
}

wxString CHostNames::GetIPFromHostname(wxString host)
{
    host.Trim(true).Trim(false);
    if (host.empty())
        return wxString();
    return HostResolver().LookUpIPv4(host);
}

// Tries the name, then its ".local" form; on success `host` becomes the form
// that answered, else it is emptied.
wxString CHostNames::GetIPFromHostname(wxString &host, bool showProgress)
{
    wxString name = host;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        if (attempt == 2 && !name.Upper().EndsWith(".LOCAL"))
            name += kLocalSuffix;
        if (showProgress) {
            const wxString text = mtsFmt::Format(L"Trying to reach host '%s' ...", name.wc_str());
            m_host.SETSTATUS(text);
            m_host.ShowBusyNotice(text);
        }
        const wxString address = HostResolver().LookUpIPv4(name);
        wxCharBuffer name8;
        const bool reached = !address.empty() && address != kUnspecifiedAddress && ToDriverText(name, name8) &&
            CanConnectToHost(name8.data());
        if (showProgress)
            m_host.HideBusyNotice();
        if (reached) {
            host = name;
            return address;
        }
    }
    host.clear();
    return wxString();
}

wxString CHostNames::GetHostnameFromIP(const wxString &address)
{
    wxString trimmed = address;
    trimmed.Trim(true).Trim(false);
    if (trimmed.empty())
        return wxString();
    return HostResolver().LookUpName(trimmed);
}

// One real attempt per host per 2 s for every user of this object: a call
// within that time gets the last attempt's answer for the same host. The
// rebooting-device poll of the update relies on it staying cheap; another
// host (the ".local" form the manual add tries next, a second host typed at
// once) is always really tried.
bool CHostNames::CanConnectToHost(const char *host, unsigned short port)
{
    const std::string key = std::string(host ? host : "") + ":" + std::to_string(port);
    const wxLongLong now = Clock().NowMillis();
    // Answers past their time are of no use any more; the memo stays small.
    for (auto it = m_memos.begin(); it != m_memos.end();) {
        const wxLongLong elapsed = now - it->second.m_llLastTry;
        // A clock set back counts as a new attempt, never as a memo for ever.
        if (elapsed < 0 || elapsed > kReachabilityMemoMillis)
            it = m_memos.erase(it);
        else
            ++it;
    }
    if (const auto found = m_memos.find(key); found != m_memos.end())
        return found->second.m_bReachable;

    const wxString address = host ? HostResolver().LookUpIPv4(FromDriverBytes(host, strlen(host))) : wxString();
    const bool reachable = !address.empty() && address != kUnspecifiedAddress && ProbeConnect(address, port);
    m_memos[key] = Memo{now, reachable};
    return reachable;
}
