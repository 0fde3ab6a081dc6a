/*
 * Writes and checks sample firmware files in the layout of xlafile.h. Headers are parsed line by
 * line into SXlaHeader; the payload starts after the first blank line and is checked against the
 * header's length and SHA-256 hex. Sample payloads are a fixed pattern of the byte index, so one
 * size always yields the same bytes and checksum.
 */
#include "xlafile.h"

#include "firmware.h"

#include <fstream>
#include <sstream>

namespace qvsim {

namespace {
// The payload starts two bytes after the first "\n\n", so no header line may be empty; npos when
// there is none.
std::size_t PayloadOffset(const std::string &file)
{
    const std::size_t end = file.find("\n\n");
    return end == std::string::npos ? std::string::npos : end + 2;
}

std::string Payload(std::uint64_t bytes)
{
    std::string payload(static_cast<std::size_t>(bytes), '\0');
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>((i * 37 + i / 251) & 0xff);
    return payload;
}
} // namespace

bool ParseXlaHeader(const std::string &file, SXlaHeader &header, std::string &error)
{
    const std::string magic = std::string(kXlaMagic) + "\n";
    const std::size_t payload = PayloadOffset(file);
    if (file.compare(0, magic.size(), magic) != 0 || payload == std::string::npos) {
        error = "the file has no readable firmware header";
        return false;
    }
    // Header text runs from after the magic through the first newline of the blank line, so the
    // last line still ends in '\n'; with no header lines it is empty.
    std::istringstream lines(file.substr(magic.size(), payload - magic.size() - 1));
    header = SXlaHeader{};
    bool haveLength = false;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t eq = line.find('=');
        const std::string key = line.substr(0, eq);
        // A line without '=' has the whole line as key and an empty value. Unknown keys are
        // ignored; a repeated key overwrites, except types, which appends.
        const std::string value = eq == std::string::npos ? "" : line.substr(eq + 1);
        if (key == "types") {
            std::istringstream list(value);
            for (std::string type; std::getline(list, type, ',');)
                if (!type.empty())
                    header.types.push_back(type);
        } else if (key == "version") {
            header.version = value;
        } else if (key == "length" && !value.empty() && value.size() < 19 &&
                   value.find_first_not_of("0123456789") == std::string::npos) {
            // At most 18 digits, all decimal, so stoull cannot throw or overflow; any other length
            // value leaves haveLength false and fails the header.
            header.length = std::stoull(value);
            haveLength = true;
        } else if (key == "sha256") {
            header.sha256 = value;
        }
    }
    // The checksum is checked for 64 characters only, not for hex digits.
    if (header.types.empty() || header.version.empty() || !haveLength || header.sha256.size() != 64) {
        error = "the firmware header lacks its types, version, length or checksum";
        return false;
    }
    return true;
}

bool XlaPayloadIntact(const std::string &file, const SXlaHeader &header)
{
    const std::size_t offset = PayloadOffset(file);
    // Length is compared before hashing, so a short download fails without a hash.
    if (offset == std::string::npos || file.size() - offset != header.length)
        return false;
    return Sha256Hex(file.substr(offset)) == header.sha256;
}

std::string WriteXlaFile(const std::string &path, const std::vector<std::string> &types, const std::string &version,
                         std::uint64_t payloadBytes, EXlaSample sample)
{
    std::string payload = Payload(payloadBytes);
    std::string typeList;
    for (const auto &type : types)
        typeList += (typeList.empty() ? "" : ",") + type;
    std::string text;
    // NoHeader writes the bare payload, without the magic ParseXlaHeader needs.
    if (sample != EXlaSample::NoHeader)
        text = std::string(kXlaMagic) + "\ntypes=" + typeList + "\nversion=" + version +
               "\nlength=" + std::to_string(payload.size()) + "\nsha256=" + Sha256Hex(payload) + "\n\n";
    // The header is built from the intact payload before one middle byte is flipped, so the length
    // still matches and only the checksum fails: with 10 bytes, byte 5 changes. An empty payload
    // has no byte to flip.
    if (sample == EXlaSample::CorruptPayload && !payload.empty())
        payload[payload.size() / 2] = static_cast<char>(payload[payload.size() / 2] ^ 0x5a);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text << payload;
    // A file that could not be opened fails here too; success returns "".
    if (!out.flush())
        return "cannot write " + path;
    return {};
}

} // namespace qvsim
