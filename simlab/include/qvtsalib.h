/* libQvTsaLib.so: the simulated lab's legacy sensor driver.
 *
 * Plain C, self-contained. Handles, counts, kinds and statuses are signed
 * 64-bit; the update engine's state is 32-bit; texts are null-terminated
 * 8-bit strings. Every function returns XLA_SUCCESS (0) or a negative
 * XLA_ERR_* unless its comment says otherwise. Nothing works before
 * XlaOpenDriver or after XlaCloseDriver.
 */
#ifndef QVTSALIB_H
#define QVTSALIB_H

#include <stdint.h>

/* The library is built with hidden symbols; only these functions leave it. */
#if defined(__GNUC__)
#define XLA_API __attribute__((visibility("default")))
#else
#define XLA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
    XLA_SUCCESS = 0,
    XLA_ERR_DRIVER_CLOSED = -1, /* XlaOpenDriver was not called */
    XLA_ERR_BAD_SESSION = -2,   /* no such sensor or update session */
    XLA_ERR_NOT_FOUND = -3,     /* the resource is not a usable legacy sensor of the list */
    XLA_ERR_NO_RESULT = -4,     /* no result pending */
    XLA_ERR_WRONG_KIND = -5,    /* the next result is of another kind; it stays */
    XLA_ERR_IO = -6,            /* the sensor went away or did not take the request */
    XLA_ERR_TIMEOUT = -7,
    XLA_ERR_BAD_ARGUMENT = -8,
    XLA_ERR_FILE = -9           /* firmware file missing, unreadable or without its header */
};

/* Kinds of result XlaGetData reports, with the reader for each. */
enum {
    XLA_RESULT_BINARY = 0,      /* XlaGetBinaryResult */
    XLA_RESULT_NONE = 1,        /* nothing to read */
    XLA_RESULT_BITFIELD = 2,    /* XlaGetBitfieldResult */
    XLA_RESULT_STATUS_BITS = 3, /* XlaGetBitfieldResult */
    XLA_RESULT_FLOAT_ARRAY = 4, /* XlaGetFloatArrayLength, XlaGetFloatArray */
    XLA_RESULT_MEASUREMENT = 5, /* XlaGetFloatResult */
    XLA_RESULT_AVERAGE = 6,     /* XlaGetFloatResult */
    XLA_RESULT_MIN_MAX = 7,     /* XlaGetFloatResult */
    XLA_RESULT_LONG = 8,        /* XlaGetLongResult */
    XLA_RESULT_COUNTER = 9,     /* XlaGetLongResult */
    XLA_RESULT_STRING = 10      /* XlaGetStringResult */
};

/* Size of each text buffer XlaGetDeviceInfo fills (text and its null). */
#define XLA_DEVICE_INFO_TEXT_SIZE 128

XLA_API int64_t XlaOpenDriver(void);
XLA_API int64_t XlaCloseDriver(void);

/* The device list keeps still between lock and commit (they nest); a sensor
 * that leaves or joins the bus meanwhile shows after the last commit. */
XLA_API int64_t XlaLockDeviceList(void);
XLA_API int64_t XlaCommitDeviceList(void);
XLA_API int64_t XlaGetDeviceListLength(int64_t *count);
/* Fills three XLA_DEVICE_INFO_TEXT_SIZE buffers: resource, type name, serial
 * number; usable is 1 when the entry can be opened, else 0. */
XLA_API int64_t XlaGetDeviceInfo(int64_t index, char *resource, char *type, char *serial, int64_t *usable);

XLA_API int64_t XlaOpenSensor(const char *resource, int64_t *session);
XLA_API int64_t XlaCloseSensor(int64_t session);
/* Sends one command; timeoutMs bounds the wait for the sensor to take it. */
XLA_API int64_t XlaSendCommand(int64_t session, const char *command, int64_t timeoutMs);
XLA_API int64_t XlaDataAvailable(int64_t session, int64_t *count);
/* kind of the next result (XLA_RESULT_NONE when none), its size (text or
 * blob bytes, floats, values) and the number of results pending. */
XLA_API int64_t XlaGetData(int64_t session, int64_t *kind, int64_t *size, int64_t *pending);
/* With no buffer or length 0: returns the text's length (without its null),
 * the result stays. Else copies at most length bytes (the null when it fits),
 * consumes the result and returns the text's length. */
XLA_API int64_t XlaGetStringResult(int64_t session, char *buffer, int64_t length);
/* Like XlaGetStringResult for a blob; copied receives the bytes copied. */
XLA_API int64_t XlaGetBinaryResult(int64_t session, void *buffer, int64_t size, int64_t *copied);
XLA_API int64_t XlaGetFloatArrayLength(int64_t session, int64_t *count);
/* Copies at most count floats, consumes the result; copied receives how many. */
XLA_API int64_t XlaGetFloatArray(int64_t session, float *values, int64_t count, int64_t *copied);
XLA_API int64_t XlaGetFloatResult(int64_t session, float *first, float *second, float *third);
XLA_API int64_t XlaGetLongResult(int64_t session, int64_t *first, int64_t *second, int64_t *third);
XLA_API int64_t XlaGetBitfieldResult(int64_t session, int64_t *first, int64_t *second, int64_t *third);
XLA_API int64_t XlaEmptyAllBuffers(int64_t session);

/* Starts the firmware update engine on a legacy sensor of the list with a
 * ".xla" file. 0 and a session: the engine runs on its own; poll it until its
 * state is 0 (idle). */
XLA_API int64_t XlaUpdateOpen(const char *resource, const char *firmwarePath, int64_t *session);
XLA_API int64_t XlaUpdateGetState(int64_t session, int32_t *state);
/* Percent, never lower than an earlier answer of the same session. */
XLA_API int64_t XlaUpdateGetProgress(int64_t session);
/* The engine's message for the user; valid until the next call for this session. */
XLA_API const char *XlaUpdateGetInfoText(int64_t session);
/* Ends the session (an engine still running finishes on its own); sets it to 0. */
XLA_API int64_t XlaUpdateClose(int64_t *session);

#ifdef __cplusplus
}
#endif

#endif /* QVTSALIB_H */
