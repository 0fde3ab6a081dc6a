// Name resolution goes through this one seam, so tests can make "dev1" fail
// and "dev1.local" resolve without touching the machine's configuration. The
// program uses the operating system's resolver.
#pragma once

#include <wx/string.h>

class IHostResolver {
public:
    virtual ~IHostResolver() = default;
    // The first IPv4 address of `host` in dotted form, or empty when it has none.
    virtual wxString LookUpIPv4(const wxString &host) = 0;
    // The name the reverse lookup gives for `address`, or empty.
    virtual wxString LookUpName(const wxString &address) = 0;
};

// The resolver in use: the system's unless a test installed its own.
IHostResolver &HostResolver();
// Installs a resolver; null brings the system's back. The caller keeps ownership.
void SetHostResolver(IHostResolver *resolver);
