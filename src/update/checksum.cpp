/*
 * Computes a firmware file's SHA-256 through OpenSSL's EVP digest and compares it with the
 * sha256sum line in the file beside it. CheckFirmwareChecksum hashes first, because hashing also
 * yields the size. It then parses the checksum file with ReadChecksumFile and settles on a
 * verdict, which ChecksumRefusalText turns into a status text.
 */
#include "update/checksum.h"
#include "update/fwupdatedata.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>
#include <openssl/evp.h>
#include <wx/filename.h>

namespace {

// A checksum file is one line; anything much longer is no such file.
constexpr std::streamsize kMaxChecksumFileBytes = 4096;

// Hex digits of any case pass here; ReadChecksumFile lowers them afterwards so that they compare
// with the digest's lower-case output.
bool IsHex64(const std::string &text)
{
    if (text.size() != 64)
        return false;
    for (const char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// sha256sum's line for the file: "<hex>  <name>" or "<hex> *<name>"; the
// name must be the firmware file's own (without a folder, as sha256sum
// writes it when run beside the file, or with one). One line only, apart
// from a last line feed.
bool ReadChecksumFile(const wxString &path, const wxString &firmwareName, std::string &hex)
{
    std::ifstream in(path.fn_str(), std::ios::binary);
    if (!in)
        return false;
    // One byte more than the limit is asked for, so that a file exactly at the limit can be told
    // from a longer one: a gcount of 4097 means too long.
    std::string text(kMaxChecksumFileBytes + 1, '\0');
    in.read(&text[0], kMaxChecksumFileBytes + 1);
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > static_cast<size_t>(kMaxChecksumFileBytes))
        return false;
    // A trailing "\n" or "\r\n" is dropped; any line feed still left after that means a second
    // line.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    // 67 is the shortest valid line: 64 hex digits, a space, a space or '*', and at least one
    // character of the name.
    if (text.size() < 67 || text.find('\n') != std::string::npos)
        return false;
    hex = text.substr(0, 64);
    if (!IsHex64(hex) || text[64] != ' ' || (text[65] != ' ' && text[65] != '*'))
        return false;
    const wxString name = wxString::FromUTF8(text.substr(66));
    // Both "fw.bin" and "dir/fw.bin" match a firmware file named fw.bin, because the second
    // comparison drops the folder part.
    if (name != firmwareName && wxFileName(name).GetFullName() != firmwareName)
        return false;
    for (char &c : hex)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return true;
}

} // namespace

wxString ChecksumFilePath(const wxString &firmwarePath)
{
    return firmwarePath + ".sha256";
}

bool Sha256OfFile(const wxString &path, std::string &hex, uint64_t &size)
{
    // A file larger than any download can carry is never sent, so it is not
    // read either: hashing gigabytes would hold the window for minutes.
    const wxULongLong fileSize = wxFileName::GetSize(path);
    // size still tells the caller the length on refusal; a size that cannot be read is reported as
    // 0.
    if (fileSize == wxInvalidSize || fileSize.GetValue() > kMaxFirmwareImageSize) {
        size = fileSize == wxInvalidSize ? 0 : fileSize.GetValue();
        return false;
    }
    std::ifstream in(path.fn_str(), std::ios::binary);
    if (!in)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return false;
    size = 0;
    char buffer[65536];
    // The loop ends after a short read; the last partial block is still hashed and counted,
    // because gcount reports it.
    while (in) {
        in.read(buffer, sizeof buffer);
        const std::streamsize got = in.gcount();
        if (got > 0 && EVP_DigestUpdate(ctx.get(), buffer, static_cast<size_t>(got)) != 1)
            return false;
        size += static_cast<uint64_t>(got);
    }
    // bad() is tested rather than fail(): reaching the end of the file sets failbit too, and that
    // is the normal way out.
    if (in.bad())
        return false;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
        return false;
    hex.clear();
    char two[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return true;
}

ChecksumCheck CheckFirmwareChecksum(const wxString &firmwarePath)
{
    ChecksumCheck check;
    // A firmware file that cannot be hashed is Unreadable only when a checksum file exists;
    // without one the verdict stays NoChecksumFile. In both cases sha256 is cleared.
    if (!Sha256OfFile(firmwarePath, check.sha256, check.size)) {
        check.sha256.clear();
        check.verdict = wxFileName::FileExists(ChecksumFilePath(firmwarePath)) ? ChecksumVerdict::Unreadable
                                                                              : ChecksumVerdict::NoChecksumFile;
        return check;
    }
    const wxString checksumPath = ChecksumFilePath(firmwarePath);
    // Without a checksum file the default NoChecksumFile stands, but sha256 and size are already
    // filled in.
    if (!wxFileName::Exists(checksumPath))
        return check;
    std::string expected;
    if (!ReadChecksumFile(checksumPath, wxFileName(firmwarePath).GetFullName(), expected))
        check.verdict = ChecksumVerdict::Malformed;
    else
        check.verdict = expected == check.sha256 ? ChecksumVerdict::Matches : ChecksumVerdict::Mismatch;
    return check;
}

wxString ChecksumRefusalText(ChecksumVerdict verdict, const wxString &firmwarePath)
{
    const wxString name = wxFileName(firmwarePath).GetFullName();
    switch (verdict) {
    case ChecksumVerdict::Mismatch:
        return "Error: The firmware file " + name + " does not match its checksum file " + name +
            ".sha256: nothing was sent";
    case ChecksumVerdict::Malformed:
        return "Error: The checksum file " + name + ".sha256 cannot be read as a SHA-256 checksum of " + name +
            ": nothing was sent";
    case ChecksumVerdict::Unreadable:
        return "Error: The firmware file " + name + " cannot be read to check its checksum: nothing was sent";
    // NoChecksumFile and Matches give an empty text, which means the file may be sent.
    default: return wxString();
    }
}
