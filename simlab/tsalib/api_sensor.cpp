// Sensor sessions: commands and the readers of every result kind.
#include "driverstate.h"
#include "qvtsalib.h"

#include <busframe.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>

using namespace qvtsa;

namespace {

// The open session, or null (with status set) when the driver is closed or
// the handle unknown. The caller holds the driver's lock.
CSensorSession *FindSession(SDriver &d, int64_t handle, int64_t &status)
{
    // Each early return leaves status set: closed driver first, then unknown handle, else success.
    status = !d.open ? XLA_ERR_DRIVER_CLOSED : XLA_ERR_BAD_SESSION;
    if (!d.open)
        return nullptr;
    const auto it = d.sensors.find(handle);
    if (it == d.sensors.end())
        return nullptr;
    status = XLA_SUCCESS;
    return it->second.get();
}

// The next result when it is one of `kinds`; status says why not otherwise.
SResult *NextOf(int64_t handle, std::initializer_list<int64_t> kinds, int64_t &status)
{
    CSensorSession *session = FindSession(Driver(), handle, status);
    if (!session)
        return nullptr;
    // Collect runs before the queue is inspected, so whatever it adds is seen here. The front
    // result is only looked at; Consume removes it.
    session->Collect();
    if (session->Results().empty()) {
        status = XLA_ERR_NO_RESULT;
        return nullptr;
    }
    SResult &next = session->Results().front();
    if (std::find(kinds.begin(), kinds.end(), next.kind) == kinds.end()) {
        status = XLA_ERR_WRONG_KIND;
        return nullptr;
    }
    return &next;
}

// Used only after NextOf found this session with a result, under the driver's lock.
void Consume(int64_t handle) { Driver().sensors[handle]->Results().pop_front(); }

// Copies at most `room` bytes of a text or blob; the null when it fits.
int64_t CopyOut(int64_t handle, const std::string &data, char *buffer, int64_t room, bool addNull)
{
    // Nothing past room is written, and the terminator is added only when space follows the data:
    // "abc" into room 3 gives 3 bytes and no null, into room 4 a terminated string. The result is
    // consumed even when cut short.
    const std::size_t n = std::min<std::size_t>(data.size(), static_cast<std::size_t>(room));
    std::memcpy(buffer, data.data(), n);
    if (addNull && n < static_cast<std::size_t>(room))
        buffer[n] = '\0';
    Consume(handle);
    return static_cast<int64_t>(n);
}

template <class T, class Get> int64_t ThreeValues(int64_t handle, std::initializer_list<int64_t> kinds, T *a, T *b, T *c, Get get)
{
    // Takes the driver's lock itself, unlike NextOf and Consume, which expect it held.
    std::lock_guard<std::mutex> lock(Driver().mutex);
    int64_t status = 0;
    const SResult *next = NextOf(handle, kinds, status);
    if (!next)
        return status;
    std::size_t pos = 0;
    for (T *out : {a, b, c}) {
        // A value the data is too short for comes out as T{}, zero; get is called whether or not
        // the output pointer is null.
        const T value = pos + sizeof(T) <= next->data.size() ? get(next->data, pos) : T{};
        if (out)
            *out = value;
    }
    Consume(handle);
    return XLA_SUCCESS;
}

} // namespace

extern "C" {

int64_t XlaOpenSensor(const char *resource, int64_t *session)
{
    SDriver &d = Driver();
    std::lock_guard<std::mutex> lock(d.mutex);
    // Zeroed first so every failure leaves 0; a handle number is drawn only after Open succeeds.
    if (session)
        *session = 0;
    if (!d.open)
        return XLA_ERR_DRIVER_CLOSED;
    if (!resource || !session)
        return XLA_ERR_BAD_ARGUMENT;
    auto opened = std::make_unique<CSensorSession>();
    if (!opened->Open(resource))
        return XLA_ERR_NOT_FOUND;
    *session = d.nextHandle++;
    d.sensors[*session] = std::move(opened);
    return XLA_SUCCESS;
}

int64_t XlaCloseSensor(int64_t session)
{
    SDriver &d = Driver();
    std::lock_guard<std::mutex> lock(d.mutex);
    int64_t status = 0;
    // Returns FindSession's status, so a closed driver and an unknown handle are told apart.
    if (FindSession(d, session, status))
        d.sensors.erase(session);
    return status;
}

int64_t XlaSendCommand(int64_t session, const char *command, int64_t timeoutMs)
{
    SDriver &d = Driver();
    std::lock_guard<std::mutex> lock(d.mutex);
    int64_t status = 0;
    CSensorSession *open = FindSession(d, session, status);
    if (!open)
        return status;
    if (!command)
        return XLA_ERR_BAD_ARGUMENT;
    // The status comes straight from the session's Send.
    return open->Send(command, timeoutMs);
}

int64_t XlaDataAvailable(int64_t session, int64_t *count)
{
    SDriver &d = Driver();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (count)
        *count = 0;
    int64_t status = 0;
    CSensorSession *open = FindSession(d, session, status);
    if (!open)
        return status;
    // Collect runs before counting, so results it adds are included.
    open->Collect();
    if (count)
        *count = static_cast<int64_t>(open->Results().size());
    return XLA_SUCCESS;
}

int64_t XlaGetData(int64_t session, int64_t *kind, int64_t *size, int64_t *pending)
{
    SDriver &d = Driver();
    std::lock_guard<std::mutex> lock(d.mutex);
    // Outputs get these defaults on every failure: no kind, size 0, pending 0. pending counts the
    // front result too.
    int64_t values[3] = {XLA_RESULT_NONE, 0, 0};
    int64_t status = 0;
    if (CSensorSession *open = FindSession(d, session, status)) {
        open->Collect();
        if (open->Results().empty()) {
            status = XLA_ERR_NO_RESULT;
        } else {
            values[0] = open->Results().front().kind;
            values[1] = ResultSize(open->Results().front());
            values[2] = static_cast<int64_t>(open->Results().size());
        }
    }
    int64_t *outs[3] = {kind, size, pending};
    for (int i = 0; i < 3; ++i)
        if (outs[i])
            *outs[i] = values[i];
    return status;
}

int64_t XlaGetStringResult(int64_t session, char *buffer, int64_t length)
{
    std::lock_guard<std::mutex> lock(Driver().mutex);
    int64_t status = 0;
    const SResult *next = NextOf(session, {XLA_RESULT_STRING}, status);
    if (!next)
        return status;
    const int64_t textLength = static_cast<int64_t>(next->data.size());
    // A null buffer or non-positive length only asks for the size; the result stays queued.
    if (!buffer || length <= 0)
        return textLength; // the size query: the result stays
    CopyOut(session, next->data, buffer, length, true);
    // Returns the full text length, not the count copied: a text as long as length or longer came
    // out cut or unterminated, and is consumed all the same.
    return textLength;
}

int64_t XlaGetBinaryResult(int64_t session, void *buffer, int64_t size, int64_t *copied)
{
    std::lock_guard<std::mutex> lock(Driver().mutex);
    if (copied)
        *copied = 0;
    int64_t status = 0;
    const SResult *next = NextOf(session, {XLA_RESULT_BINARY}, status);
    if (!next)
        return status;
    const int64_t blobSize = static_cast<int64_t>(next->data.size());
    // The same size query as for strings: the blob stays queued.
    if (!buffer || size <= 0)
        return blobSize;
    const int64_t n = CopyOut(session, next->data, static_cast<char *>(buffer), size, false);
    if (copied)
        *copied = n;
    return blobSize;
}

int64_t XlaGetFloatArrayLength(int64_t session, int64_t *count)
{
    std::lock_guard<std::mutex> lock(Driver().mutex);
    if (count)
        *count = 0;
    int64_t status = 0;
    const SResult *next = NextOf(session, {XLA_RESULT_FLOAT_ARRAY}, status);
    // The array stays queued; only its element count is read.
    if (next && count)
        *count = ResultSize(*next);
    return status;
}

int64_t XlaGetFloatArray(int64_t session, float *values, int64_t count, int64_t *copied)
{
    std::lock_guard<std::mutex> lock(Driver().mutex);
    if (copied)
        *copied = 0;
    int64_t status = 0;
    const SResult *next = NextOf(session, {XLA_RESULT_FLOAT_ARRAY}, status);
    if (!next)
        return status;
    // A null array or a count below 1 copies nothing yet still consumes the result, as does a
    // count smaller than the array, whose remaining elements are dropped.
    const int64_t n = values ? std::min<int64_t>(std::max<int64_t>(count, 0), ResultSize(*next)) : 0;
    std::size_t pos = 0;
    for (int64_t i = 0; i < n; ++i)
        values[i] = qvbus::GetFloat(next->data, pos);
    if (copied)
        *copied = n;
    Consume(session);
    return XLA_SUCCESS;
}

int64_t XlaGetFloatResult(int64_t session, float *first, float *second, float *third)
{
    // Measurement, average and min/max results are all read as up to three floats.
    return ThreeValues<float>(session, {XLA_RESULT_MEASUREMENT, XLA_RESULT_AVERAGE, XLA_RESULT_MIN_MAX}, first,
                              second, third, qvbus::GetFloat);
}

int64_t XlaGetLongResult(int64_t session, int64_t *first, int64_t *second, int64_t *third)
{
    return ThreeValues<int64_t>(session, {XLA_RESULT_LONG, XLA_RESULT_COUNTER}, first, second, third,
                                [](const std::string &data, std::size_t &pos) {
                                    return static_cast<int64_t>(qvbus::GetU64(data, pos));
                                });
}

int64_t XlaGetBitfieldResult(int64_t session, int64_t *first, int64_t *second, int64_t *third)
{
    // Bitfield and status-bit results are read as 64-bit values cast to signed.
    return ThreeValues<int64_t>(session, {XLA_RESULT_BITFIELD, XLA_RESULT_STATUS_BITS}, first, second, third,
                                [](const std::string &data, std::size_t &pos) {
                                    return static_cast<int64_t>(qvbus::GetU64(data, pos));
                                });
}

int64_t XlaEmptyAllBuffers(int64_t session)
{
    SDriver &d = Driver();
    std::lock_guard<std::mutex> lock(d.mutex);
    int64_t status = 0;
    CSensorSession *open = FindSession(d, session, status);
    if (!open)
        return status;
    // Collect runs first so results it brings in are cleared too, not left for the next call.
    open->Collect();
    open->Results().clear();
    return XLA_SUCCESS;
}

} // extern "C"
