// The firmware update engine: started with a ".xla" file, then polled.
#include "driverstate.h"
#include "qvtsalib.h"

#include <busframe.h>

#include <algorithm>
#include <fstream>
#include <iterator>

using namespace qvtsa;

namespace {

// A firmware file is accepted only when its first eight bytes equal this text, as ReadFirmware
// checks.
constexpr const char *kXlaMagic = "fuhdr_01";
// A legacy firmware file larger than this is refused, not read into memory.
constexpr std::streamoff kMaxFirmwareBytes = 64 * 1024 * 1024;
// Refresh gives this state to a session whose link was lost, and XlaUpdateGetState reports it for
// an unknown handle.
constexpr int32_t kIdle = 0;
constexpr const char *kLostText = "Error: lost the connection to the sensor's update engine";

// The stream opens at its end (ios::ate) so tellg gives the size before anything is read. A failed
// tellg or a size over the cap returns false without reading. The whole file must then arrive and
// begin with kXlaMagic; a file shorter than eight bytes fails that comparison.
bool ReadFirmware(const char *path, std::string &file)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    const std::streamoff size = in.tellg();
    if (size < 0 || size > kMaxFirmwareBytes)
        return false;
    in.seekg(0);
    file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return static_cast<std::streamoff>(file.size()) == size && file.compare(0, 8, kXlaMagic) == 0;
}

// Sends the request and the file; the hub's answer decides.
int64_t StartOnHub(CHubLink &link, const std::string &resource, const std::string &file, bool &withSession)
{
    std::string request;
    // The request is the file's size followed by the resource text, so the hub knows how many data
    // bytes follow.
    qvbus::PutU64(request, file.size());
    if (!link.Connect() || !link.Send(qvbus::LEG_UPDATE, request + resource))
        return XLA_ERR_NOT_FOUND; // no hub: nothing is on the list
    constexpr std::size_t kChunk = qvbus::kMaxFramePayload;
    // The file goes in frames of at most kMaxFramePayload bytes: a file two and a half frames long
    // goes as three LEG_DATA frames, the last one half full.
    for (std::size_t pos = 0; pos < file.size(); pos += kChunk)
        if (!link.Send(qvbus::LEG_DATA, file.substr(pos, kChunk)))
            return XLA_ERR_IO;
    std::uint8_t op = 0;
    std::string answer;
    // Only after the last chunk has gone does it wait, up to kHubReplyMs, for the hub's single
    // answer.
    if (!link.Receive(op, answer, kHubReplyMs))
        return XLA_ERR_IO;
    if (op != qvbus::LEG_STARTED || answer.size() != 1)
        return XLA_ERR_NOT_FOUND;
    // The one answer byte is 1 when the hub keeps a session to poll; any other value means there
    // is none.
    withSession = answer[0] == 1;
    return XLA_SUCCESS;
}

// Asks the engine where it is; `forState` when the caller wants the state
// itself. A lost engine counts as idle, so a caller that polls until idle
// always comes to an end.
SUpdateSession *Refresh(int64_t handle, bool forState = false)
{
    // Every caller already holds d.mutex, so Refresh takes no lock of its own.
    SDriver &d = Driver();
    const auto it = d.updates.find(handle);
    if (!d.open || it == d.updates.end())
        return nullptr;
    SUpdateSession &update = *it->second;
    std::uint8_t op = 0;
    std::string answer;
    if (update.link.Connected() && update.link.Send(qvbus::LEG_STATUS, forState ? std::string(1, '\1') : "") &&
        update.link.Receive(op, answer, kHubReplyMs) && op == qvbus::LEG_STATUS && answer.size() >= 8) {
        std::size_t pos = 0;
        update.state = static_cast<int32_t>(qvbus::GetU32(answer, pos));
        // Progress only rises: a report of 40 that follows 55 leaves 55.
        update.progress = std::max<int64_t>(update.progress, static_cast<int32_t>(qvbus::GetU32(answer, pos)));
        update.text = answer.substr(pos);
    } else if (update.state != kIdle) {
        update.link.Close();
        update.state = kIdle;
        update.text = kLostText;
    }
    return &update;
}

} // namespace

extern "C" {

int64_t XlaUpdateOpen(const char *resource, const char *firmwarePath, int64_t *session)
{
    SDriver &d = Driver();
    std::lock_guard<std::mutex> lock(d.mutex);
    // It is cleared first, so every failure path leaves 0 in *session.
    if (session)
        *session = 0;
    if (!d.open)
        return XLA_ERR_DRIVER_CLOSED;
    if (!resource || !firmwarePath || !session)
        return XLA_ERR_BAD_ARGUMENT;
    std::string file;
    if (!ReadFirmware(firmwarePath, file))
        return XLA_ERR_FILE;
    auto update = std::make_unique<SUpdateSession>();
    bool withSession = false;
    const int64_t status = StartOnHub(update->link, resource, file, withSession);
    // A start that succeeds without a session returns XLA_SUCCESS and leaves *session at 0. The
    // update and its link are destroyed on this return.
    if (status != XLA_SUCCESS || !withSession)
        return status;
    *session = d.nextHandle++;
    d.updates[*session] = std::move(update);
    return XLA_SUCCESS;
}

int64_t XlaUpdateGetState(int64_t session, int32_t *state)
{
    std::lock_guard<std::mutex> lock(Driver().mutex);
    // forState asks the engine for the state itself. An unknown handle or a closed driver gives
    // null, reported as idle with XLA_ERR_BAD_SESSION.
    const SUpdateSession *update = Refresh(session, true);
    if (state)
        *state = update ? update->state : kIdle;
    return update ? XLA_SUCCESS : XLA_ERR_BAD_SESSION;
}

int64_t XlaUpdateGetProgress(int64_t session)
{
    std::lock_guard<std::mutex> lock(Driver().mutex);
    const SUpdateSession *update = Refresh(session);
    // An unknown session reads as 0 progress.
    return update ? update->progress : 0;
}

const char *XlaUpdateGetInfoText(int64_t session)
{
    std::lock_guard<std::mutex> lock(Driver().mutex);
    const SUpdateSession *update = Refresh(session);
    // The pointer points into update->text, so it holds only until the next call that refreshes or
    // closes this session.
    return update ? update->text.c_str() : "";
}

int64_t XlaUpdateClose(int64_t *session)
{
    SDriver &d = Driver();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!session)
        return XLA_ERR_BAD_ARGUMENT;
    // The session is erased even when the driver is closed, and *session is zeroed in every case
    // after the null check; the return value still reports XLA_ERR_DRIVER_CLOSED then.
    const bool known = d.updates.erase(*session) > 0;
    *session = 0;
    return !d.open ? XLA_ERR_DRIVER_CLOSED : known ? XLA_SUCCESS : XLA_ERR_BAD_SESSION;
}

} // extern "C"
