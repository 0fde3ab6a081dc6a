// The settings file of the window: owns the settings object and the key
// names, and loads and saves plain values (the device selected, the two
// histories with their selected entries, the window's position). The
// device-firmware pairs of CAssoc live in the same file. A silent run never
// reads or writes it; the object is still created, as the window's is.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

class wxFileConfig;

struct CSettingsValues {
    wxString deviceSelected;
    wxArrayString hostnames;
    wxString deviceHostname;
    wxArrayString firmwareFiles;
    wxString firmwareFile;
    // -1: none saved.
    long posX = -1;
    long posY = -1;
};

class CSettingsStore {
public:
    // Creates the settings object (persist/config.h).
    CSettingsStore();
    ~CSettingsStore();
    CSettingsStore(const CSettingsStore &) = delete;
    CSettingsStore &operator=(const CSettingsStore &) = delete;

    // Reads the values and remembers the device selected; defaults when
    // there is no settings object.
    CSettingsValues Load();
    void Save(const CSettingsValues &values);
    // The device-firmware pairs of the association store, in the same file.
    void LoadAssociations();
    void SaveAssociations();
    // The device entry the file remembers, as last loaded (or as set since).
    const wxString &DeviceSelected() const { return m_strDeviceSelected; }
    void SetDeviceSelected(const wxString &device) { m_strDeviceSelected = device; }

    wxFileConfig *Config() const { return m_pConfig; }
    // Deletes the settings object, which writes pending changes. Idempotent.
    void Release();

private:
    wxFileConfig *m_pConfig = nullptr;
    wxString m_strDeviceSelected;
};
