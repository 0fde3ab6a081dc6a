// Loading of the two driver libraries at start-up, and the VISA default
// resource manager session.
#include "io/libraries.h"

#include "io/libcall.h"
#include "io/visacalls.h"
#include "io/xlacalls.h"

#include <wx/dynlib.h>
#include <wx/msgout.h>

namespace {

#ifdef __APPLE__
const char *const kLegacyLibraryName = "QvTsaLib.framework/QvTsaLib";
// The maker's own VISA first, then any other VISA installed.
const char *const kVisaLibraryNames[] = {
    "QvVisa.framework/QvVisa",
    "/Library/Frameworks/QvVisa.framework/QvVisa",
    "VISA.framework/VISA",
};
#else
const char *const kLegacyLibraryName = "libQvTsaLib.so";
const char *const kVisaLibraryNames[] = {
    "libQvVisa.so",
    "/usr/lib/libQvVisa.so",
    "libvisa.so",
    // Last: our own VISA for LAN instruments, so a machine without a vendor's
    // VISA still finds and updates them.
    "libtindra-visa.so",
};
#endif

// Without these the tool cannot search for or talk to a VISA device;
// viClose, viSetAttribute and viReadSTB are looked up only when called.
const char *const kRequiredVisaFunctions[] = {
    "viOpenDefaultRM", "viFindRsrc", "viFindNext", "viOpen", "viRead", "viWrite",
};

// The library's name goes to the loader exactly as written; a library that
// is not there is no error worth a word.
wxDynamicLibrary *LoadQuietly(const wxString &name)
{
    auto *lib = new wxDynamicLibrary;
    lib->Load(name, wxDL_VERBATIM | wxDL_QUIET);
    return lib;
}

// Says on standard error why a library counts as unusable (never in a box:
// a silent run must not stop for it).
void ReportMissingFunction(const char *name)
{
    wxMessageOutputStderr().Printf("Couldn't find symbol '%s' in a dynamic library\n", name);
}

bool HasRequiredVisaFunctions(wxDynamicLibrary *lib)
{
    for (const char *name : kRequiredVisaFunctions) {
        if (!LookUpFunction<void *>(lib, name)) {
            ReportMissingFunction(name);
            return false;
        }
    }
    return true;
}

} // namespace

CDriverLibraries::~CDriverLibraries()
{
    Release();
}

void CDriverLibraries::CheckXlaControl()
{
    m_pLegacyLib = LoadQuietly(kLegacyLibraryName);
    if (!m_pLegacyLib->IsLoaded())
        return;
    if (!LookUpFunction<xla::OpenDriverFn>(m_pLegacyLib, "XlaOpenDriver")) {
        ReportMissingFunction("XlaOpenDriver");
        return;
    }
    xla::OpenDriver(m_pLegacyLib);
    m_bLegacyDriverOpen = true;
}

wxString CDriverLibraries::VisaLibraryNamesText()
{
    wxString text;
    for (const char *name : kVisaLibraryNames)
        text += (text.empty() ? "" : ", ") + wxString(name);
    return text;
}

void CDriverLibraries::CheckVisa()
{
    for (const char *name : kVisaLibraryNames) {
        if (m_pVisaLib && m_pVisaLib->IsLoaded())
            break;
        delete m_pVisaLib;
        m_pVisaLib = LoadQuietly(name);
    }
    if (!m_pVisaLib->IsLoaded())
        return;
    m_bVisaAvailable = HasRequiredVisaFunctions(m_pVisaLib);
}

void CDriverLibraries::UseLibraryFiles(const wxString &visaPath, const wxString &legacyPath)
{
    Release();
    if (!legacyPath.empty())
        m_pLegacyLib = LoadQuietly(legacyPath);
    if (!visaPath.empty()) {
        m_pVisaLib = LoadQuietly(visaPath);
        m_bVisaAvailable = m_pVisaLib->IsLoaded() && HasRequiredVisaFunctions(m_pVisaLib);
    }
}

void CDriverLibraries::OpenVisaResourceManager()
{
    if (m_bVisaAvailable && m_viDefaultRM == 0)
        visa::OpenDefaultRM(m_pVisaLib, &m_viDefaultRM);
}

void CDriverLibraries::CloseVisaResourceManager()
{
    if (m_bVisaAvailable && m_viDefaultRM != 0) {
        visa::Close(m_pVisaLib, m_viDefaultRM);
        m_viDefaultRM = 0;
    }
}

// The VISA default resource manager session is not closed here: the update
// and the scan open and close it.
void CDriverLibraries::Release()
{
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
    m_bLegacyDriverOpen = false;
    m_bVisaAvailable = false;
    m_viDefaultRM = 0;
}
