/*
 * Keeps one list entry's state behind m_mutex: boot mode, the update claim, a generation counter
 * and the SCPI model that answers commands. A USB instrument has none of this state; its presence
 * on the list follows its socket file. ClaimForUpdate refuses while a claim is held or the sensor
 * is in boot mode. EnterBootMode takes the sensor off the list and bumps the generation, and
 * Restart puts it back with a fresh model.
 */
#include "legacysensor.h"

#include "busframe.h"

#include <sys/stat.h>

namespace qvsim {

CLegacySensor::CLegacySensor(const SDeviceConfig &config, std::string busDir)
    : m_config(config), m_busDir(std::move(busDir)), m_scpi(std::make_unique<CScpiDevice>(config))
{
}

bool CLegacySensor::OnList()
{
    if (!IsSensor()) {
        // A USB instrument is listed exactly while it is on the USB bus.
        struct stat st {};
        // The instrument counts as listed only while this path exists and is a socket.
        const std::string socket = m_busDir + "/" + qvbus::kUsbDir + "/" + m_config.resource;
        return ::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_bootMode;
}

std::string CLegacySensor::ListLine() const
{
    // USB instruments are always listed as usable.
    const bool usable = !IsSensor() || m_config.legacy.usable;
    return std::string(usable ? "1" : "0") + "\t" + m_config.resource + "\t" + m_config.legacy.type + "\t" +
           m_config.serial + "\n";
}

int CLegacySensor::Generation()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_generation;
}

std::vector<SLegacyResult> CLegacySensor::Execute(const std::string &command)
{
    std::string text = command;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    SProgramMessage message;
    message.text = text;
    // The lock covers the SCPI call, so Restart cannot swap the model in the middle of a command.
    std::lock_guard<std::mutex> lock(m_mutex);
    const SExecResult result = m_scpi->Execute(message);
    std::vector<SLegacyResult> results;
    // A command with no answer yields no results, not even the configured extra kinds.
    if (result.answer.empty())
        return results;
    // Extra kinds come in their configured order, and the text follows as kind 10: {4} gives a
    // kind 4 result, then the kind 10 text.
    for (int kind : m_config.legacy.resultsBeforeAnswer)
        results.push_back({kind, ExtraResultData(kind)});
    std::string answer = result.answer;
    while (!answer.empty() && answer.back() == '\n')
        answer.pop_back(); // the driver hands out the text without its terminator
    results.push_back({10, answer});
    return results;
}

bool CLegacySensor::ClaimForUpdate()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_updating || m_bootMode)
        return false;
    m_updating = true;
    return true;
}

void CLegacySensor::ReleaseUpdate()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_updating = false;
}

void CLegacySensor::EnterBootMode()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bootMode = true;
    ++m_generation;
}

void CLegacySensor::Restart(const std::optional<std::string> &version)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (version)
        m_config.firmware = *version;
    // A restarted sensor starts afresh: empty error queue, nothing pending.
    m_scpi = std::make_unique<CScpiDevice>(m_config);
    m_bootMode = false;
}

std::string CLegacySensor::FirmwareVersion()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_config.firmware;
}

// Kind 4 gives eight floats from -20.0 up to -16.5 in steps of 0.5; kinds 5 to 7 give three
// floats.
std::string ExtraResultData(int kind)
{
    std::string data;
    switch (kind) {
    case 0:
        // The explicit length keeps the leading zero byte, which would otherwise end the string.
        data = std::string("\x00\x01\x02\x0a\xff", 5); // a blob holds any byte, a line feed too
        break;
    case 4:
        for (int i = 0; i < 8; ++i)
            qvbus::PutFloat(data, -20.0f + 0.5f * static_cast<float>(i));
        break;
    case 5:
    case 6:
    case 7:
        for (float value : {-12.25f, -12.0f, -11.75f})
            qvbus::PutFloat(data, value);
        break;
    default: // bit fields and longs: three 64-bit values
        for (std::uint64_t value : {0x15ull, 0ull, 3ull})
            qvbus::PutU64(data, value);
        break;
    }
    return data;
}

} // namespace qvsim
