// The two driver libraries, loaded once at start-up, and the VISA default
// resource manager session. Neither library is linked: they are found by the
// dynamic loader by name, and every call looks its function up by name
// (io/libcall.h). The object owns both library objects; Release closes the
// legacy driver and unloads both, in that order.
#pragma once

#include <cstdint>
#include <wx/string.h>

class wxDynamicLibrary;

class CDriverLibraries {
public:
    CDriverLibraries() = default;
    ~CDriverLibraries();
    CDriverLibraries(const CDriverLibraries &) = delete;
    CDriverLibraries &operator=(const CDriverLibraries &) = delete;

    // Loads the legacy driver and opens it; then the VISA library, the
    // first of its names that loads with every function a scan needs.
    void CheckXlaControl();
    void CheckVisa();
    // Loads the two libraries from the given files instead (an empty path:
    // none), without opening the legacy driver: libraries found elsewhere.
    void UseLibraryFiles(const wxString &visaPath, const wxString &legacyPath);

    // Opened once; callers test DefaultRM() afterwards.
    void OpenVisaResourceManager();
    void CloseVisaResourceManager();

    // The legacy driver is closed (even when it was never opened: it counts
    // its own users) and unloaded, then the VISA library. Idempotent.
    void Release();

    wxDynamicLibrary *VisaLib() const { return m_pVisaLib; }
    wxDynamicLibrary *LegacyLib() const { return m_pLegacyLib; }
    bool IsVisaAvailable() const { return m_bVisaAvailable; }
    // The VISA libraries CheckVisa tries, in its order, as a text for a
    // person: "libQvVisa.so, /usr/lib/libQvVisa.so, ...".
    static wxString VisaLibraryNamesText();
    bool IsLegacyDriverOpen() const { return m_bLegacyDriverOpen; }
    uint32_t DefaultRM() const { return m_viDefaultRM; }

private:
    wxDynamicLibrary *m_pVisaLib = nullptr;
    wxDynamicLibrary *m_pLegacyLib = nullptr;
    bool m_bVisaAvailable = false;
    bool m_bLegacyDriverOpen = false;
    uint32_t m_viDefaultRM = 0;
};
