/*
 * Turns a silent run's progress and outcome into JSON objects and writes them as lines.
 * ProgressObject builds one object per progress moment and EndObject builds the closing one.
 * AddOutcomeFields adds the outcome's versions to the closing object. HistoryRecord builds the
 * stored record, with host and user taken at the time of the call. WriteJsonLine serialises any of
 * these objects on one line and flushes it.
 */
#include "app/progressjson.h"

#include "base/retcodes.h"
#include "update/updaterules.h"

#include <climits>
#include <pwd.h>
#include <unistd.h>
#include <wx/filename.h>

using json = JsonObject;

namespace {

bool IsWait(UpdatePhase phase)
{
    return phase == UpdatePhase::Flashing || phase == UpdatePhase::Reboot || phase == UpdatePhase::Ready;
}

json Lines(const std::string &text)
{
    // Splits on line feeds. A trailing line feed adds no empty entry, an empty text gives an empty
    // array, and "a\n\nb" gives ["a", "", "b"].
    json lines = json::array();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string HostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    // One byte is kept back, so the zero-filled buffer stays terminated even when the name is
    // truncated; a failure gives an empty name.
    return ::gethostname(name, sizeof name - 1) == 0 ? name : "";
}

std::string UserName()
{
    if (const passwd *pw = ::getpwuid(::geteuid()); pw && pw->pw_name)
        return pw->pw_name;
    // Without a passwd entry, the numeric effective user id is recorded instead.
    return std::to_string(::geteuid());
}

} // namespace

json ProgressObject(const ProgressLineInput &in, const std::string &status)
{
    json object = {{"phase", UpdatePhaseName(in.phase)}, {"percent", in.progress.percent}, {"status", status},
        {"device", in.device}};
    if (in.phase == UpdatePhase::Transfer) {
        object["sent"] = in.progress.sentBytes;
        object["total"] = in.progress.totalBytes;
        if (in.bytesPerSecond > 0)
            object["bytes_per_s"] = in.bytesPerSecond;
    }
    if (IsWait(in.phase) && in.progress.remainingMs >= 0)
        object["seconds_left"] = (in.progress.remainingMs + 999) / 1000;
    return object;
}

json EndObject(int retCode, int percent, const std::string &status, const std::string &device,
    const std::string &report)
{
    // "code" is the low byte the shell sees, e.g. -3 & 0xFF is 253, while "return_code" keeps the
    // signed value.
    return {{"phase", "end"}, {"percent", percent}, {"status", status}, {"device", device}, {"code", retCode & 0xFF},
        {"return_code", retCode}, {"meaning", ProcessRetCodeMeaning(retCode)}, {"report", Lines(report)}};
}

namespace {

json VersionOrNull(const wxString &identity)
{
    const wxString version = IdentityVersion(identity);
    return version.empty() ? json(nullptr) : json(version.utf8_string());
}

json TextOrNull(const wxString &text)
{
    return text.empty() ? json(nullptr) : json(text.utf8_string());
}

} // namespace

void AddOutcomeFields(json &end, const CUpdateOutcome *outcome)
{
    // Both version keys are always present, and they are null without an outcome, so a reader can
    // rely on them.
    end["version_before"] = outcome ? VersionOrNull(outcome->m_strIdentityBefore) : json(nullptr);
    end["version_after"] = outcome ? VersionOrNull(outcome->m_strIdentityAfter) : json(nullptr);
    if (!outcome)
        return;
    if (outcome->m_bHasTargetVersion)
        end["target_version"] = outcome->m_strTargetVersion.utf8_string();
    // "skipped" and "reason" are set only when the outcome text is exactly "skipped".
    if (outcome->m_strOutcome == "skipped") {
        end["skipped"] = true;
        end["reason"] = outcome->m_strReason.utf8_string();
    }
}

json HistoryRecord(const CUpdateOutcome &o)
{
    json record = {{"start", o.m_strStart}, {"end", o.m_strEnd}, {"host", HostName()}, {"user", UserName()},
        {"resource", o.m_strResource.utf8_string()}, {"identity_before", TextOrNull(o.m_strIdentityBefore)},
        {"identity_after", TextOrNull(o.m_strIdentityAfter)},
        {"version_before", VersionOrNull(o.m_strIdentityBefore)},
        {"version_after", VersionOrNull(o.m_strIdentityAfter)},
        {"firmware", wxFileName(o.m_strFirmwarePath).GetFullName().utf8_string()},
        {"firmware_path", o.m_strFirmwarePath.utf8_string()}, {"firmware_size", o.m_nFirmwareSize},
        {"firmware_sha256", o.m_strFirmwareSha256.empty() ? json(nullptr) : json(o.m_strFirmwareSha256)},
        {"outcome", o.m_strOutcome}, {"code", o.m_nRetCode & 0xFF}, {"return_code", o.m_nRetCode},
        {"meaning", o.m_strMeaning}, {"status", o.m_strStatus.utf8_string()},
        {"report", Lines(o.m_strReport.utf8_string())}};
    if (o.m_bHasTargetVersion)
        record["target_version"] = o.m_strTargetVersion.utf8_string();
    if (!o.m_strReason.empty())
        record["reason"] = o.m_strReason.utf8_string();
    return record;
}

bool WriteJsonLine(FILE *out, const json &object)
{
    // A device's text that is not valid UTF-8 must not end the run.
    const std::string line = object.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    const bool written = std::fwrite(line.data(), 1, line.size(), out) == line.size();
    // The stream is flushed even when the write fell short; the result is false if either step
    // failed.
    return std::fflush(out) == 0 && written;
}
