// Loading of the two driver libraries at start-up, and the VISA default
// resource manager session. Neither library is linked: they are found by
// the dynamic loader under the names below, and every call looks its
// function up by name (io/libcall.h).
#include "app/appcore.h"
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
    "libtindra-lanvisa.so",
};
#endif

// Without these the tool cannot search for or talk to a VISA device;
// viClose, viSetAttribute and viReadSTB are looked up only when called.
const char *const kRequiredVisaFunctions[] = {
    "viOpenDefaultRM", "viFindRsrc", "viFindNext", "viOpen", "viRead", "viWrite",
};

// The library's name goes to the loader exactly as written; a library that
// is not there is no error worth a word.
wxDynamicLibrary *LoadQuietly(const char *name)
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

} // namespace

void CAppCore::CheckXlaControl()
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

void CAppCore::CheckVisa()
{
    for (const char *name : kVisaLibraryNames) {
        if (m_pVisaLib && m_pVisaLib->IsLoaded())
            break;
        delete m_pVisaLib;
        m_pVisaLib = LoadQuietly(name);
    }
    if (!m_pVisaLib->IsLoaded())
        return;
    for (const char *name : kRequiredVisaFunctions) {
        if (!LookUpFunction<void *>(m_pVisaLib, name)) {
            ReportMissingFunction(name);
            return;
        }
    }
    m_bVisaAvailable = true;
}

// Opened once; callers test m_viDefaultRM afterwards.
void CAppCore::OpenVisaResourceManager()
{
    if (m_bVisaAvailable && m_viDefaultRM == 0)
        visa::OpenDefaultRM(m_pVisaLib, &m_viDefaultRM);
}

void CAppCore::CloseVisaResourceManager()
{
    if (m_bVisaAvailable && m_viDefaultRM != 0) {
        visa::Close(m_pVisaLib, m_viDefaultRM);
        m_viDefaultRM = 0;
    }
}
