// qvfwgen: makes firmware files for the simulated lab.
#include "firmware.h"
#include "xlafile.h"

#include <iostream>
#include <string>

namespace {

constexpr std::uint64_t kDefaultPayloadBytes = 256 * 1024;
constexpr std::uint64_t kMaxPayloadBytes = 512ull * 1024 * 1024;

constexpr const char *kUsage =
    "usage: qvfwgen --models M1[,M2...] --version V [--size BYTES] OUT.qvu\n"
    "       qvfwgen --garbage [--size BYTES] OUT\n"
    "       qvfwgen --legacy --models T1[,T2...] --version V [--size BYTES] [--corrupt|--no-header] OUT.xla\n"
    "\n"
    "Writes a firmware archive (ZIP with manifest.json naming the models it suits\n"
    "and the version it installs, plus a payload of BYTES bytes, default 262144),\n"
    "or with --garbage a file that starts with \"PK\" but is no archive.\n"
    "A model ending in '*' suits every model with that prefix (\"XLD-*\").\n"
    "With --legacy a legacy sensor file: \"fuhdr_01\", a header naming the sensor\n"
    "types it suits, then the payload; --corrupt spoils the payload behind a good\n"
    "header, --no-header leaves the header out.\n";

int Usage(const std::string &message)
{
    std::cerr << "qvfwgen: " << message << "\n\n" << kUsage;
    return 2;
}

std::vector<std::string> SplitModels(const std::string &list)
{
    std::vector<std::string> models;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t comma = list.find(',', start);
        const std::string model = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!model.empty())
            models.push_back(model);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return models;
}

bool ParseSize(const std::string &text, std::uint64_t &size)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 12)
        return false;
    size = std::stoull(text);
    return size <= kMaxPayloadBytes;
}

} // namespace

int main(int argc, char **argv)
{
    std::string models, version, out;
    bool garbage = false;
    bool legacy = false;
    qvsim::EXlaSample xlaSample = qvsim::EXlaSample::Good;
    std::uint64_t size = kDefaultPayloadBytes;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--garbage") {
            garbage = true;
        } else if (arg == "--legacy") {
            legacy = true;
        } else if (arg == "--corrupt") {
            xlaSample = qvsim::EXlaSample::CorruptPayload;
        } else if (arg == "--no-header") {
            xlaSample = qvsim::EXlaSample::NoHeader;
        } else if (arg == "--models" && hasValue) {
            models = argv[++i];
        } else if (arg == "--version" && hasValue) {
            version = argv[++i];
        } else if (arg == "--size" && hasValue) {
            if (!ParseSize(argv[++i], size))
                return Usage("--size must be a number of bytes up to " + std::to_string(kMaxPayloadBytes));
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage("unknown option or missing value: " + arg);
        } else if (out.empty()) {
            out = arg;
        } else {
            return Usage("only one output file, got " + out + " and " + arg);
        }
    }
    if (out.empty())
        return Usage("no output file given");
    std::string error;
    if (legacy) {
        const std::vector<std::string> types = SplitModels(models);
        if (xlaSample != qvsim::EXlaSample::NoHeader && (types.empty() || version.empty()))
            return Usage("a legacy file needs --models and --version");
        error = qvsim::WriteXlaFile(out, types, version, size, xlaSample);
    } else if (garbage) {
        error = qvsim::WriteGarbageImage(out, size);
    } else {
        qvsim::SFirmwareManifest manifest{SplitModels(models), version};
        if (manifest.models.empty() || manifest.version.empty())
            return Usage("an archive needs --models and --version");
        error = qvsim::WriteFirmwareArchive(out, manifest, size);
    }
    if (!error.empty()) {
        std::cerr << "qvfwgen: " << error << "\n";
        return 1;
    }
    return 0;
}
