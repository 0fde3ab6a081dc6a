/*
 * Keeps the device-firmware pairs of one process-wide CAssoc in two parallel arrays, where the
 * entries at the same index form one pair, and moves them to and from a settings object. Save
 * writes each pair through EncodeAssocValue under AssocKey(i) and ends the list with an empty
 * value. Load clears the arrays and reads from index 0 up to that empty value, splitting each
 * value with DecodeAssocValue.
 */
#include "persist/assoc.h"

#include "base/mtsfmt.h"

#include <wx/confbase.h>

namespace {

const wchar_t kSeparator = L'|';
// Stands in for a backslash while backslashes are doubled or halved, so a
// run of them is never read twice. A path that holds this character comes
// back with a backslash in its place.
const wchar_t kMarker = L'\x01';

} // namespace

CAssoc *CAssoc::m_pInst = nullptr;
wxCriticalSection CAssoc::s_csLock(wxCRITSEC_DEFAULT);

wxString AssocKey(size_t index)
{
    // Index 3 gives "LastDeviceFW00003"; an index past 99999 simply gets more digits.
    return mtsFmt::Format(L"LastDeviceFW%05d", static_cast<int>(index));
}

wxString EncodeAssocValue(const wxString &device, const wxString &firmware)
{
    wxString path(firmware);
    // Backslashes go to the marker first, so the next step doubles each one exactly once: C:\fw
    // becomes C:\\fw.
    path.Replace(L"\\", wxString(kMarker));
    path.Replace(wxString(kMarker), L"\\\\");
    // The value always holds the separator, so it is never empty and is never taken for the end of
    // the list.
    return device + kSeparator + path;
}

void DecodeAssocValue(const wxString &value, wxString *device, wxString *firmware)
{
    const size_t split = value.find(kSeparator);
    if (split == wxString::npos) {
        *device = value;
        firmware->clear();
        return;
    }
    *device = value.substr(0, split);
    wxString path = value.substr(split + 1);
    path.Replace(L"\\\\", wxString(kMarker));
    path.Replace(wxString(kMarker), L"\\");
    *firmware = path;
}

CAssoc *CAssoc::Inst()
{
    if (!m_pInst) {
        wxCriticalSectionLocker lock(s_csLock);
        if (!m_pInst)
            m_pInst = new CAssoc();
    }
    return m_pInst;
}

void CAssoc::Destroy()
{
    if (!m_pInst)
        return;
    wxCriticalSectionLocker lock(s_csLock);
    delete m_pInst;
    // A later Inst() creates a new, empty store.
    m_pInst = nullptr;
}

bool CAssoc::Set(const wxString &device, const wxString &firmware)
{
    const int index = m_astrDevices.Index(device, true);
    if (index != wxNOT_FOUND) {
        m_astrFirmwares[index] = firmware;
        return true;
    }
    m_astrDevices.Add(device);
    m_astrFirmwares.Add(firmware);
    return false;
}

wxString CAssoc::GetFirmware(const wxString &device) const
{
    const int index = m_astrDevices.Index(device, true);
    return index == wxNOT_FOUND ? wxString() : m_astrFirmwares[index];
}

void CAssoc::Save(wxConfigBase *config) const
{
    if (!config)
        return;
    for (size_t i = 0; i < m_astrDevices.size(); ++i)
        config->Write(AssocKey(i), EncodeAssocValue(m_astrDevices[i], m_astrFirmwares[i]));
    // With two pairs this writes keys 00000 and 00001, then an empty 00002 that stops Load.
    config->Write(AssocKey(m_astrDevices.size()), wxString());
}

void CAssoc::Load(wxConfigBase *config)
{
    if (!config)
        return;
    // Pairs set before loading are dropped.
    m_astrDevices.clear();
    m_astrFirmwares.clear();
    for (size_t i = 0;; ++i) {
        const wxString value = config->Read(AssocKey(i), wxString());
        if (value.empty())
            break;
        wxString device, firmware;
        DecodeAssocValue(value, &device, &firmware);
        m_astrDevices.Add(device);
        m_astrFirmwares.Add(firmware);
    }
}
