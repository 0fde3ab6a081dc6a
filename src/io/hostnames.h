// Host names, addresses and the reachability probe of the SCPI port. Every
// lookup goes through the resolver seam (io/resolver.h). The object owns the
// reachability memo: one real attempt per host per 2 s.
#pragma once

#include "io/rawsocket.h"

#include <map>
#include <string>
#include <wx/longlong.h>
#include <wx/string.h>

class IIoHost;

class CHostNames {
public:
    explicit CHostNames(IIoHost &host) : m_host(host) {}
    virtual ~CHostNames() = default;

    // Three dots, digits only, no empty part; the parts are not range-checked.
    static bool IsIP(const wxString &text);
    // The address of the trimmed name, or empty.
    wxString GetIPFromHostname(wxString host);
    // Tries the name, then its ".local" form, each with a reachability test;
    // on success `host` becomes the form that answered, else it is emptied.
    // With `showProgress` each try shows a status text and the busy notice.
    wxString GetIPFromHostname(wxString &host, bool showProgress);
    wxString GetHostnameFromIP(const wxString &address);
    // Whether the host's SCPI port, or the port given, takes a connection
    // (memo of 2 s per host and port).
    virtual bool CanConnectToHost(const char *host, unsigned short port = kScpiRawPort);

private:
    struct Memo {
        wxLongLong m_llLastTry;
        bool m_bReachable;
    };

    IIoHost &m_host;
    std::map<std::string, Memo> m_memos;
};
