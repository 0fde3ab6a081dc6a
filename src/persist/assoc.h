// The process-wide store of the firmware file last used for each device, kept
// in the settings file next to the other settings.
//
// A device is known by its entry text in the device choice (its resource
// string); names compare exactly, case included. Pairs keep the order in
// which they were first stored or loaded; there is no limit and no removal.
//
// Stored form, one key per pair in the root group:
//   "LastDeviceFW00000" = <device>|<firmware path, every backslash doubled>
//   ...
//   "LastDeviceFW<count>" = ""   (ends the list for the reader)
// The reader splits at the first "|", so a "|" inside a device name moves the
// rest of the name into the path, and a value without "|" is a device with no
// firmware. The settings file escapes the value once more on disk.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>
#include <wx/thread.h>

class wxConfigBase;

// Key of pair `index`: "LastDeviceFW" and five digits.
wxString AssocKey(size_t index);
// The stored value of one pair, and the pair read back from a value.
wxString EncodeAssocValue(const wxString &device, const wxString &firmware);
void DecodeAssocValue(const wxString &value, wxString *device, wxString *firmware);

class CAssoc {
public:
    // Created on first use; never null.
    static CAssoc *Inst();
    static void Destroy();

    // Replaces the firmware of the first pair named device (true) or
    // appends a new pair (false).
    bool Set(const wxString &device, const wxString &firmware);
    // The firmware of the first pair named device; empty when there is none.
    wxString GetFirmware(const wxString &device) const;

    // A null settings object makes both do nothing.
    void Save(wxConfigBase *config) const;
    void Load(wxConfigBase *config);

private:
    CAssoc() = default;

    wxArrayString m_astrDevices;
    wxArrayString m_astrFirmwares;

    static CAssoc *m_pInst;
    // Guards creation and deletion of the instance only; recursive.
    static wxCriticalSection s_csLock;
};
