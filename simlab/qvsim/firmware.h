// Firmware images: the ZIP archive a device accepts ("PK" at the start, a
// manifest naming the models it suits and the version it installs), the
// check a device runs on a received image, and its SHA-256 for the records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvsim {

constexpr const char *kManifestName = "manifest.json";
constexpr const char *kPayloadName = "firmware.bin";

struct SFirmwareManifest {
    std::vector<std::string> models; // exact model names, or a prefix ending in "*"
    std::string version;
};

struct SFirmwareCheck {
    bool validArchive = false;
    std::string error; // why the image is not a valid archive
    SFirmwareManifest manifest;
};

// Opens the image as a ZIP archive in memory and reads its manifest.
SFirmwareCheck CheckFirmwareImage(const std::string &image);

// Whether a manifest names a model; case-insensitive, "XLD-*" covers a family.
bool ManifestSuitsModel(const SFirmwareManifest &manifest, const std::string &model);

std::string Sha256Hex(const std::string &data);

// Writes a firmware archive with its manifest and a payload of payloadBytes
// bytes (stored uncompressed, so the file size follows the payload size; the
// payload holds line feeds and zero bytes on purpose). Returns "" or an error.
std::string WriteFirmwareArchive(const std::string &path, const SFirmwareManifest &manifest,
                                 std::uint64_t payloadBytes);

// Writes a file that starts with "PK" like an archive but is none.
std::string WriteGarbageImage(const std::string &path, std::uint64_t bytes);

} // namespace qvsim
