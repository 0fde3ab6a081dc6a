// The checksum file beside a firmware file: "<file>.sha256", as sha256sum
// writes it ("<64 hex digits>  <name>", or " *<name>" for its binary mode).
// A file that has one is checked before anything is sent; one without is
// used as it is.
#pragma once

#include <string>
#include <wx/string.h>

enum class ChecksumVerdict {
    NoChecksumFile, // nothing to check
    Matches,
    Mismatch,       // the file's SHA-256 is another than the checksum file's
    Malformed,      // the checksum file cannot be read or is not in sha256sum's form: as a mismatch
    Unreadable,     // the firmware file itself cannot be read
};

struct ChecksumCheck {
    ChecksumVerdict verdict = ChecksumVerdict::NoChecksumFile;
    std::string sha256; // of the firmware file, lower-case hex; empty when it could not be read
    uint64_t size = 0;  // of the firmware file
};

// The checksum file's path for a firmware file.
wxString ChecksumFilePath(const wxString &firmwarePath);
// The firmware file's SHA-256 (lower-case hex) and size; false when it cannot be
// read or is larger than a download can carry (size still tells its length).
bool Sha256OfFile(const wxString &path, std::string &hex, uint64_t &size);
// Reads the firmware file once and compares it with its checksum file, if any.
ChecksumCheck CheckFirmwareChecksum(const wxString &firmwarePath);
// The status text of a refusal, naming the files; empty for a file that may be sent.
wxString ChecksumRefusalText(ChecksumVerdict verdict, const wxString &firmwarePath);
