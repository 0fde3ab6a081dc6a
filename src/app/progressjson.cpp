#include "app/progressjson.h"

#include "base/retcodes.h"

using json = JsonObject;

namespace {

bool IsWait(UpdatePhase phase)
{
    return phase == UpdatePhase::Flashing || phase == UpdatePhase::Reboot || phase == UpdatePhase::Ready;
}

json Lines(const std::string &text)
{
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
    return {{"phase", "end"}, {"percent", percent}, {"status", status}, {"device", device}, {"code", retCode & 0xFF},
        {"return_code", retCode}, {"meaning", RetCodeMeaning(retCode)}, {"report", Lines(report)}};
}

bool WriteJsonLine(FILE *out, const json &object)
{
    // A device's text that is not valid UTF-8 must not end the run.
    const std::string line = object.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    const bool written = std::fwrite(line.data(), 1, line.size(), out) == line.size();
    return std::fflush(out) == 0 && written;
}
