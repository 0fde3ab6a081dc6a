// The legacy sensor driver as the tool sees it: the type of every function it
// looks up by name. Handles, counts, kinds and statuses are signed 64-bit, the
// update engine's state is 32-bit, texts are null-terminated 8-bit strings.
// Declared here on our side; a build-time check compares them with the
// driver's own header.
#pragma once

#include <cstdint>

namespace xla {

// Kinds of result XlaGetData reports.
enum : int64_t {
    RESULT_BINARY = 0,
    RESULT_NONE = 1,
    RESULT_BITFIELD = 2,
    RESULT_STATUS_BITS = 3,
    RESULT_FLOAT_ARRAY = 4,
    RESULT_MEASUREMENT = 5,
    RESULT_AVERAGE = 6,
    RESULT_MIN_MAX = 7,
    RESULT_LONG = 8,
    RESULT_COUNTER = 9,
    RESULT_STRING = 10,
};

// Each text buffer of XlaGetDeviceInfo, its null included.
constexpr unsigned kDeviceInfoTextSize = 128;

using OpenDriverFn = int64_t (*)();
using CloseDriverFn = int64_t (*)();
using LockDeviceListFn = int64_t (*)();
using CommitDeviceListFn = int64_t (*)();
using GetDeviceListLengthFn = int64_t (*)(int64_t *count);
using GetDeviceInfoFn = int64_t (*)(int64_t index, char *resource, char *type, char *serial, int64_t *usable);
using OpenSensorFn = int64_t (*)(const char *resource, int64_t *session);
using CloseSensorFn = int64_t (*)(int64_t session);
using SendCommandFn = int64_t (*)(int64_t session, const char *command, int64_t timeoutMs);
using DataAvailableFn = int64_t (*)(int64_t session, int64_t *count);
using GetDataFn = int64_t (*)(int64_t session, int64_t *kind, int64_t *size, int64_t *pending);
using GetStringResultFn = int64_t (*)(int64_t session, char *buffer, int64_t length);
using GetBinaryResultFn = int64_t (*)(int64_t session, void *buffer, int64_t size, int64_t *copied);
using GetFloatArrayLengthFn = int64_t (*)(int64_t session, int64_t *count);
using GetFloatArrayFn = int64_t (*)(int64_t session, float *values, int64_t count, int64_t *copied);
using GetFloatResultFn = int64_t (*)(int64_t session, float *first, float *second, float *third);
using GetLongResultFn = int64_t (*)(int64_t session, int64_t *first, int64_t *second, int64_t *third);
using GetBitfieldResultFn = int64_t (*)(int64_t session, int64_t *first, int64_t *second, int64_t *third);
using EmptyAllBuffersFn = int64_t (*)(int64_t session);
using UpdateOpenFn = int64_t (*)(const char *resource, const char *firmwarePath, int64_t *session);
using UpdateGetStateFn = int64_t (*)(int64_t session, int32_t *state);
using UpdateGetProgressFn = int64_t (*)(int64_t session);
using UpdateGetInfoTextFn = const char *(*)(int64_t session);
using UpdateCloseFn = int64_t (*)(int64_t *session);

} // namespace xla
