/*
 * Checks and writes firmware images, which are zip archives holding a JSON manifest and a payload.
 * CheckFirmwareImage opens an image in memory, reads its manifest with a size cap and parses it.
 * Each step fills check.error when it fails, and validArchive is set only after all of them pass.
 * ManifestSuitsModel matches a model name against the manifest without regard to case.
 * WriteFirmwareArchive builds an archive from a manifest and a pattern payload, and
 * WriteGarbageImage writes "PK" followed by pattern bytes. Sha256Hex gives a lowercase hex digest.
 */
#include "firmware.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>

namespace qvsim {

namespace {
// A manifest larger than this is refused before any of it is read.
constexpr zip_uint64_t kMaxManifestBytes = 64 * 1024;

std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

struct SZipCloser {
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
using ZipPtr = std::unique_ptr<zip_t, SZipCloser>;

// With freep 0, libzip reads the image's bytes in place without freeing them, so the image must
// outlive the returned archive.
ZipPtr OpenArchiveInMemory(const std::string &image, std::string &error)
{
    zip_error_t zipError;
    zip_error_init(&zipError);
    zip_source_t *source = zip_source_buffer_create(image.data(), image.size(), 0, &zipError);
    if (!source) {
        error = std::string("cannot read image: ") + zip_error_strerror(&zipError);
        zip_error_fini(&zipError);
        return nullptr;
    }
    zip_t *archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &zipError);
    if (!archive) {
        // A source that zip_open_from_source fails on is not taken over, so it is freed here.
        zip_source_free(source);
        error = std::string("not a valid archive: ") + zip_error_strerror(&zipError);
        zip_error_fini(&zipError);
        return nullptr;
    }
    zip_error_fini(&zipError);
    return ZipPtr(archive);
}

bool ReadManifestText(zip_t *archive, std::string &text, std::string &error)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The size must be known, since the buffer is sized from it.
    if (zip_stat(archive, kManifestName, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
        error = std::string("archive holds no ") + kManifestName;
        return false;
    }
    if (stat.size > kMaxManifestBytes) {
        error = std::string(kManifestName) + " is too large";
        return false;
    }
    zip_file_t *file = zip_fopen(archive, kManifestName, 0);
    if (!file) {
        error = std::string("cannot open ") + kManifestName + ": " + zip_strerror(archive);
        return false;
    }
    text.resize(static_cast<std::size_t>(stat.size));
    const zip_int64_t got = zip_fread(file, text.data(), stat.size);
    zip_fclose(file);
    // A short read counts as a failure, so the text never holds unread bytes.
    if (got < 0 || static_cast<zip_uint64_t>(got) != stat.size) {
        error = std::string("cannot read ") + kManifestName;
        return false;
    }
    return true;
}

bool ParseManifest(const std::string &text, SFirmwareManifest &manifest, std::string &error)
{
    // With exceptions off, bad JSON yields a discarded value instead of throwing.
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        error = std::string(kManifestName) + " is not a JSON object";
        return false;
    }
    const auto models = json.find("models");
    const auto version = json.find("version");
    if (models == json.end() || !models->is_array() || models->empty()) {
        error = std::string(kManifestName) + ": \"models\" must be a non-empty list";
        return false;
    }
    if (version == json.end() || !version->is_string() || version->get<std::string>().empty()) {
        error = std::string(kManifestName) + ": \"version\" must be a non-empty text";
        return false;
    }
    for (const auto &model : *models) {
        if (!model.is_string()) {
            error = std::string(kManifestName) + ": \"models\" must hold texts";
            return false;
        }
        // On a non-text entry further on, the names pushed so far stay in the manifest, but
        // validArchive stays false.
        manifest.models.push_back(model.get<std::string>());
    }
    manifest.version = version->get<std::string>();
    return true;
}

// The payload is not meant to run anywhere: a repeatable byte pattern that
// holds every byte value, line feeds and zeros included.
std::string MakePayload(std::uint64_t bytes)
{
    std::string payload(static_cast<std::size_t>(bytes), '\0');
    // A fixed seed means the same length always gives the same bytes; each byte is the top byte of
    // the state.
    std::uint32_t state = 0x2545F491u;
    for (auto &c : payload) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return payload;
}
} // namespace

SFirmwareCheck CheckFirmwareImage(const std::string &image)
{
    SFirmwareCheck check;
    ZipPtr archive = OpenArchiveInMemory(image, check.error);
    if (!archive)
        return check;
    std::string text;
    if (!ReadManifestText(archive.get(), text, check.error))
        return check;
    if (!ParseManifest(text, check.manifest, check.error))
        return check;
    check.validArchive = true;
    return check;
}

bool ManifestSuitsModel(const SFirmwareManifest &manifest, const std::string &model)
{
    const std::string wanted = Upper(model);
    for (const auto &entry : manifest.models) {
        const std::string name = Upper(entry);
        if (!name.empty() && name.back() == '*') {
            // A trailing '*' makes the entry a prefix. Example: "AB*" matches model "ab123", and a
            // lone "*" matches every model.
            if (wanted.compare(0, name.size() - 1, name, 0, name.size() - 1) == 0)
                return true;
        } else if (name == wanted) {
            return true;
        }
    }
    return false;
}

std::string Sha256Hex(const std::string &data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    // An empty string means the digest failed; otherwise SHA-256 gives 64 hex characters.
    if (EVP_Digest(data.data(), data.size(), digest, &digestLength, EVP_sha256(), nullptr) != 1)
        return "";
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < digestLength; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    return hex;
}

// Returns an empty string on success, otherwise the error text.
std::string WriteFirmwareArchive(const std::string &path, const SFirmwareManifest &manifest,
                                 std::uint64_t payloadBytes)
{
    int zipErrorCode = 0;
    zip_t *archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &zipErrorCode);
    if (!archive)
        return "cannot create " + path + " (libzip error " + std::to_string(zipErrorCode) + ")";
    // libzip reads the sources at zip_close, so both texts live until then.
    const std::string manifestText =
        nlohmann::json{{"models", manifest.models}, {"version", manifest.version}}.dump(2) + "\n";
    const std::string payload = MakePayload(payloadBytes);
    // The pairs point at the strings, which must live until zip_close reads them.
    const std::pair<const char *, const std::string *> entries[] = {{kManifestName, &manifestText},
                                                                    {kPayloadName, &payload}};
    for (const auto &[name, content] : entries) {
        zip_source_t *source = zip_source_buffer(archive, content->data(), content->size(), 0);
        const zip_int64_t index = source ? zip_file_add(archive, name, source, ZIP_FL_OVERWRITE) : -1;
        if (index < 0) {
            // zip_file_add does not take over a source when it fails, so the source is freed here.
            zip_source_free(source);
            const std::string error = "cannot add " + std::string(name) + " to " + path + ": " + zip_strerror(archive);
            zip_discard(archive);
            return error;
        }
        // Entries are stored uncompressed.
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    // zip_close writes the file; when it fails the archive stays open and is discarded.
    if (zip_close(archive) != 0) {
        const std::string error = "cannot write " + path + ": " + zip_strerror(archive);
        zip_discard(archive);
        return error;
    }
    return "";
}

std::string WriteGarbageImage(const std::string &path, std::uint64_t bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return "cannot create " + path;
    // The file holds bytes in total, or just "PK" when bytes is 0 or 1.
    out << "PK" << MakePayload(bytes < 2 ? 0 : bytes - 2);
    // The flush is checked, so a failed write is reported.
    if (!out.flush())
        return "cannot write " + path;
    return "";
}

} // namespace qvsim
