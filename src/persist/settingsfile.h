// The settings file: the toolkit's file configuration object with three
// differences that keep a user's settings safe.
//
// - Reading never shows a box: whatever the toolkit would log about a bad
//   file is caught here. A file that exists but cannot be read (no
//   permission, an I/O error) leaves the store empty and is never written
//   over, so settings the program could not see are not lost. A file that
//   reads but does not parse (junk) keeps the entries that did parse and is
//   written again as a clean file.
// - Writing is atomic: the new contents go to a temporary file in the same
//   folder, are flushed to the disk, and replace the old file with one
//   rename. A crash at any moment leaves either the old file or the new one.
// - Values are taken as they stand: "$HOME" in a path stays "$HOME".
//
// The file is written when the object is deleted, and only when something
// was written into it.
#pragma once

#include <wx/fileconf.h>

class CSettingsFile : public wxFileConfig {
public:
    enum class Source {
        None,       // no file yet (or a folder in its place)
        Read,       // read as it is
        Repaired,   // read with errors: written back clean
        Unreadable, // exists but could not be read: left as it is
    };

    // Reads localPath (and the system-wide file of appName) without any box.
    static CSettingsFile *Open(const wxString &appName, const wxString &localPath);
    ~CSettingsFile() override;

    // Writes the file atomically when something changed; false when it could not.
    bool Flush(bool currentOnly = false) override;

    Source GetSource() const { return m_eSource; }
    const wxString &GetLocalPath() const { return m_strLocalPath; }

protected:
    bool DoWriteString(const wxString &key, const wxString &value) override;
    bool DoWriteLong(const wxString &key, long value) override;

private:
    CSettingsFile(const wxString &appName, const wxString &localPath);
    // The bytes of the file to write: the toolkit's own text, or for a
    // repaired file the root entries alone.
    bool Serialize(std::string *bytes);

    wxString m_strLocalPath;
    Source m_eSource = Source::None;
    bool m_bChanged = false;
};

// Replaces path with bytes in one step (temporary file, flush, rename). On
// failure the old file is untouched and no temporary file is left behind.
bool WriteFileAtomically(const wxString &path, const std::string &bytes);
