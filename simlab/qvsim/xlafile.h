// Legacy sensor firmware (".xla"), our own format:
//
//   fuhdr_01\n                       the magic every legacy firmware file begins with
//   types=XLA-Z17,XLA-Z21\n          the sensor types it suits, written out in full
//   version=1.1.0\n                  the version it installs
//   length=<N>\n                     payload length in bytes
//   sha256=<64 hex digits>\n         payload checksum
//   \n                               end of the header
//   <N payload bytes>
//
// The update engine reads the header before it switches a sensor into its
// boot mode and checks the payload against length and checksum after the
// download, as a real engine checks what it downloaded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvsim {

constexpr const char *kXlaMagic = "fuhdr_01";

struct SXlaHeader {
    std::vector<std::string> types;
    std::string version;
    std::uint64_t length = 0;
    std::string sha256;
};

// Reads the header; false with a reason when the file has none that parses.
bool ParseXlaHeader(const std::string &file, SXlaHeader &header, std::string &error);
// Whether the payload after the header matches the header's length and checksum.
bool XlaPayloadIntact(const std::string &file, const SXlaHeader &header);

enum class EXlaSample { Good, CorruptPayload, NoHeader };
// Writes a sample file; returns "" or an error.
std::string WriteXlaFile(const std::string &path, const std::vector<std::string> &types, const std::string &version,
                         std::uint64_t payloadBytes, EXlaSample sample);

} // namespace qvsim
