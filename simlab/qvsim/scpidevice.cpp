#include "scpidevice.h"

#include "firmware.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace qvsim {

namespace {
// Texts of the errors that INIT:CONT OFF and ABORT leave in the queue. The
// tool lets a sensor pass when the text holds "FAIL", "SAFE" and "MODE", or
// "NO SUITABLE MEAS"; the legacy-lock text must match neither.
constexpr const char *kLegacyLockedText = "Execution error;sensor is locked in legacy protocol";
constexpr const char *kFailSafeText = "Execution error;FAIL SAFE MODE active";
constexpr const char *kNoSuitableMeasText = "Settings conflict;NO SUITABLE MEASUREMENT available";

const std::map<std::string, std::string> kLongToShort = {
    {"SYSTEM", "SYST"}, {"ERROR", "ERR"}, {"FWUPDATE", "FWUP"}, {"STATUS", "STAT"},
    {"INITIATE", "INIT"}, {"CONTINUOUS", "CONT"}, {"ABORT", "ABOR"}, {"VERSION", "VERS"},
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string Upper(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::vector<std::string> SplitMnemonics(std::string_view header)
{
    std::vector<std::string> nodes;
    std::size_t start = 0;
    while (start <= header.size()) {
        const std::size_t colon = header.find(':', start);
        const std::string_view node = header.substr(start, colon == std::string_view::npos ? colon : colon - start);
        std::string upper = Upper(node);
        const auto shortForm = kLongToShort.find(upper);
        nodes.push_back(shortForm == kLongToShort.end() ? upper : shortForm->second);
        if (colon == std::string_view::npos)
            break;
        start = colon + 1;
    }
    return nodes;
}

std::string Join(const std::vector<std::string> &nodes)
{
    std::string joined;
    for (const auto &node : nodes)
        joined += (joined.empty() ? "" : ":") + node;
    return joined;
}
} // namespace

CScpiDevice::CScpiDevice(const SDeviceConfig &config) : m_config(config), m_firmware(config.firmware) {}

std::string CScpiDevice::Identity() const
{
    return m_config.maker + "," + m_config.model + "," + m_config.serial + "," + m_firmware;
}

std::uint8_t CScpiDevice::StatusByte(bool messageAvailable) const
{
    constexpr std::uint8_t kErrorAvailable = 0x04;
    constexpr std::uint8_t kMessageAvailable = 0x10;
    return static_cast<std::uint8_t>((m_errors.Empty() ? 0 : kErrorAvailable) |
                                     (messageAvailable ? kMessageAvailable : 0));
}

SExecResult CScpiDevice::Execute(const SProgramMessage &message)
{
    SUnitContext context;
    if (message.tooLarge) {
        m_errors.Push(scpierr::kTooMuchData, "Too much data");
        return context.result;
    }
    for (std::string_view unit : SplitProgramUnits(message.text))
        ExecuteUnit(unit, context);
    if (!context.answers.empty()) {
        std::string answer;
        for (const auto &part : context.answers)
            answer += (answer.empty() ? "" : ";") + part;
        context.result.answer = answer + "\n";
        context.result.endless = m_config.endlessAnswer;
    }
    return context.result;
}

void CScpiDevice::ExecuteUnit(std::string_view unit, SUnitContext &context)
{
    while (!unit.empty() && IsBlank(unit.front()))
        unit.remove_prefix(1);
    if (TrimBlanks(unit).empty())
        return;
    std::size_t headerEnd = 0;
    while (headerEnd < unit.size() && !IsBlank(unit[headerEnd]))
        ++headerEnd;
    std::string_view header = unit.substr(0, headerEnd);
    const std::string_view params = unit.substr(headerEnd);
    if (header.front() == '*') {
        Dispatch(Upper(header), params, context);
        return;
    }
    const bool absolute = header.front() == ':';
    if (absolute)
        header.remove_prefix(1);
    const bool query = !header.empty() && header.back() == '?';
    if (query)
        header.remove_suffix(1);
    std::vector<std::string> nodes = SplitMnemonics(header);
    // A unit after ";" without a leading ":" continues the previous path.
    if (!absolute)
        nodes.insert(nodes.begin(), context.path.begin(), context.path.end());
    context.path.assign(nodes.begin(), nodes.end() - 1);
    if (nodes.size() == 3 && nodes[0] == "SYST" && nodes[1] == "ERR" && nodes[2] == "NEXT")
        nodes.pop_back();
    Dispatch(Join(nodes) + (query ? "?" : ""), params, context);
}

void CScpiDevice::Dispatch(const std::string &header, std::string_view params, SUnitContext &context)
{
    const std::string_view trimmed = TrimBlanks(params);
    if (header == "*IDN?") {
        context.answers.push_back(Identity());
    } else if (header == "*CLS") {
        m_errors.Clear();
    } else if (header == "*RST" || header == "*WAI") {
    } else if (header == "*OPC?") {
        context.answers.push_back("1");
    } else if (header == "*ESR?") {
        context.answers.push_back("0");
    } else if (header == "*STB?") {
        context.answers.push_back(std::to_string(StatusByte(false)));
    } else if (header == "SYST:ERR?") {
        context.answers.push_back(CErrorQueue::Format(m_errors.Pop()));
    } else if (header == "SYST:VERS?") {
        context.answers.push_back("1999.0");
    } else if (header == "SYST:FWUP:STAT?" && !m_config.noStatusReport) {
        // A custom report stands for whatever the device would say.
        context.answers.push_back(m_config.statusReport ? *m_config.statusReport : m_status);
    } else if (header == "SYST:FWUP") {
        ReceiveFirmware(params, context);
    } else if (header == "INIT:CONT") {
        const std::string value = Upper(trimmed);
        if (value.empty())
            m_errors.Push(scpierr::kMissingParameter, "Missing parameter");
        else if (value != "ON" && value != "OFF" && value != "1" && value != "0")
            m_errors.Push(scpierr::kIllegalParameterValue, "Illegal parameter value");
        else
            ApplyModeCommand("INIT:CONT");
    } else if (header == "ABOR") {
        ApplyModeCommand("ABORT");
    } else {
        m_errors.Push(scpierr::kUndefinedHeader, "Undefined header");
    }
}

void CScpiDevice::ApplyModeCommand(const char *)
{
    if (m_config.legacyLocked)
        m_errors.Push(scpierr::kExecutionError, kLegacyLockedText);
    else if (m_config.toleratedError == EToleratedError::FailSafe)
        m_errors.Push(scpierr::kExecutionError, kFailSafeText);
    else if (m_config.toleratedError == EToleratedError::NoSuitableMeas)
        m_errors.Push(scpierr::kSettingsConflict, kNoSuitableMeasText);
}

void CScpiDevice::Fail(const std::string &detail)
{
    // A new attempt always replaces the last report: an old success is never shown again.
    m_status = std::string(fwstatus::kFailed) + ",\"" + detail + "\"";
    m_pendingVersion.reset();
}

void CScpiDevice::ReceiveFirmware(std::string_view params, SUnitContext &context)
{
    std::size_t pos = 0;
    while (pos < params.size() && IsBlank(params[pos]))
        ++pos;
    if (pos == params.size()) {
        m_errors.Push(scpierr::kMissingParameter, "Missing parameter");
        return;
    }
    if (params[pos] != '#') {
        m_errors.Push(scpierr::kDataTypeError, "Data type error;firmware must be a block");
        return;
    }
    const SBlock block = ParseBlock(params, pos);
    if (!block.ok) {
        m_errors.Push(scpierr::kBlockDataError, "Block data error;" + block.error);
        Fail("Incomplete firmware block");
        return;
    }
    const std::string image(params.substr(block.dataOffset, static_cast<std::size_t>(block.length)));
    context.result.image = SReceivedImage{image.size(), Sha256Hex(image)};

    const SFirmwareCheck check = CheckFirmwareImage(image);
    if (!check.validArchive) {
        m_errors.Push(scpierr::kIllegalParameterValue, "Illegal parameter value;firmware file is not a valid archive");
        Fail("The file is not a valid firmware archive (" + check.error + ")");
        return;
    }
    if (m_config.errorAfterTransfer) {
        m_errors.Push(scpierr::kDeviceSpecificError, "Device-specific error;flash verification failed");
        Fail("Flash verification error");
        return;
    }
    // The image goes to the flash either way; the restarted device finds out
    // whether it suits the model, and keeps its firmware when it does not.
    m_status = fwstatus::kInProgress;
    if (ManifestSuitsModel(check.manifest, m_config.model)) {
        m_pendingVersion = check.manifest.version;
        m_pendingOutcome = "\"Firmware update to version " + check.manifest.version + "\",\"Success\"";
    } else {
        std::string models;
        for (const auto &model : check.manifest.models)
            models += (models.empty() ? "" : " ") + model;
        m_pendingVersion.reset();
        m_pendingOutcome = std::string(fwstatus::kFailed) + ",\"Model mismatch: the file suits " + models +
                           ", this device is " + m_config.model + "!\"";
    }
    context.result.startFlash = true;
}

void CScpiDevice::QueryInterrupted() { m_errors.Push(scpierr::kQueryInterrupted, "Query INTERRUPTED"); }

void CScpiDevice::QueryUnterminated() { m_errors.Push(scpierr::kQueryUnterminated, "Query UNTERMINATED"); }

void CScpiDevice::TransferInterrupted(std::uint64_t received, std::uint64_t expected)
{
    Fail("Transfer interrupted after " + std::to_string(received) + " of " + std::to_string(expected) + " bytes");
}

std::string CScpiDevice::CompleteUpdate()
{
    if (m_pendingVersion)
        m_firmware = *m_pendingVersion;
    if (!m_pendingOutcome.empty())
        m_status = m_pendingOutcome;
    m_pendingVersion.reset();
    m_pendingOutcome.clear();
    m_errors.Clear();
    return m_firmware;
}

} // namespace qvsim
