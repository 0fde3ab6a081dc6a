/*
 * Holds the settings object for its whole lifetime and moves the window's plain values between it
 * and a CSettingsValues. Load reads every key and Save writes each one back, with the histories
 * going through ReadHistory and WriteHistory. The device-firmware pairs travel separately through
 * the CAssoc instance into the same object. After Release the object is null: Load then returns
 * defaults and the other methods do nothing.
 */
#include "persist/settingsstore.h"

#include "persist/assoc.h"
#include "persist/config.h"
#include "persist/history.h"

#include <wx/fileconf.h>

namespace {

// These key names match the dialog's own settings code, so both use one file layout.
const wchar_t kDeviceSelectedKey[] = L"DeviceSelected";
const wchar_t kHostnamePrefix[] = L"Hostname";
const wchar_t kDeviceHostnameKey[] = L"DeviceHostname";
const wchar_t kFirmwarePrefix[] = L"FWFile";
const wchar_t kFirmwareKey[] = L"FirmwareFN";
const wchar_t kPosXKey[] = L"PosX";
const wchar_t kPosYKey[] = L"PosY";

} // namespace

CSettingsStore::CSettingsStore() : m_pConfig(CreateSettingsObject())
{
}

CSettingsStore::~CSettingsStore()
{
    Release();
}

void CSettingsStore::Release()
{
    delete m_pConfig; // writes pending changes to the file
    // Nulling the pointer means a second call deletes nothing.
    m_pConfig = nullptr;
}

CSettingsValues CSettingsStore::Load()
{
    CSettingsValues values;
    if (!m_pConfig)
        return values;
    m_strDeviceSelected = m_pConfig->Read(kDeviceSelectedKey, wxString());
    values.deviceSelected = m_strDeviceSelected;
    values.hostnames = ReadHistory(*m_pConfig, kHostnamePrefix);
    values.deviceHostname = m_pConfig->Read(kDeviceHostnameKey, wxString());
    values.firmwareFiles = ReadHistory(*m_pConfig, kFirmwarePrefix);
    values.firmwareFile = m_pConfig->Read(kFirmwareKey, wxString());
    // A missing key gives -1, the struct's none-saved value.
    values.posX = m_pConfig->ReadLong(kPosXKey, -1);
    values.posY = m_pConfig->ReadLong(kPosYKey, -1);
    return values;
}

void CSettingsStore::Save(const CSettingsValues &values)
{
    if (!m_pConfig)
        return;
    m_pConfig->Write(kDeviceSelectedKey, values.deviceSelected);
    WriteHistory(*m_pConfig, kHostnamePrefix, values.hostnames);
    m_pConfig->Write(kDeviceHostnameKey, values.deviceHostname);
    WriteHistory(*m_pConfig, kFirmwarePrefix, values.firmwareFiles);
    m_pConfig->Write(kFirmwareKey, values.firmwareFile);
    m_pConfig->Write(kPosXKey, values.posX);
    m_pConfig->Write(kPosYKey, values.posY);
}

void CSettingsStore::LoadAssociations()
{
    CAssoc::Inst()->Load(m_pConfig);
}

void CSettingsStore::SaveAssociations()
{
    CAssoc::Inst()->Save(m_pConfig);
}
