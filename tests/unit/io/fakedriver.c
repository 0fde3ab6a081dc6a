/* Stand-in driver libraries for the loading and library-call tests. Each
 * exported function appends one line, its name and what it was given, to
 * the file named by FAKE_DRIVER_TRACE. Built in variants: FAKE_VISA or
 * FAKE_XLA, and with one function left out (FAKE_WITHOUT_VIWRITE,
 * FAKE_WITHOUT_OPEN_DRIVER); FAKE_XLA_QUEUE adds a legacy sensor's result
 * queue. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

static void trace(const char *name, const char *detail)
{
    const char *path = getenv("FAKE_DRIVER_TRACE");
    FILE *file = path ? fopen(path, "a") : NULL;
    if (!file)
        return;
    fprintf(file, "%s %s\n", name, detail ? detail : "");
    fclose(file);
}

#ifdef FAKE_VISA
EXPORT int32_t viOpenDefaultRM(uint32_t *rm)
{
    trace("viOpenDefaultRM", NULL);
    *rm = 1;
    return 0;
}
EXPORT int32_t viFindRsrc(uint32_t rm, const char *expr, uint32_t *list, uint32_t *count, char *desc)
{
    (void)rm; (void)list; (void)count; (void)desc;
    trace("viFindRsrc", expr);
    return (int32_t)0xBFFF0011; /* nothing found */
}
EXPORT int32_t viFindNext(uint32_t list, char *desc)
{
    (void)list; (void)desc;
    return (int32_t)0xBFFF0011;
}
/* Warns (a positive completion code) and still gives a session. */
EXPORT int32_t viOpen(uint32_t rm, const char *name, uint32_t mode, uint32_t timeout, uint32_t *vi)
{
    (void)rm; (void)mode; (void)timeout;
    trace("viOpen", name);
    *vi = 7;
    return 0x3FFF007D;
}
EXPORT int32_t viClose(uint32_t vi)
{
    char detail[16];
    snprintf(detail, sizeof detail, "%u", vi);
    trace("viClose", detail);
    return 0;
}
EXPORT int32_t viRead(uint32_t vi, unsigned char *buffer, uint32_t count, uint32_t *returned)
{
    (void)vi; (void)buffer; (void)count;
    *returned = 0;
    return (int32_t)0xBFFF0015;
}
#ifndef FAKE_WITHOUT_VIWRITE
EXPORT int32_t viWrite(uint32_t vi, const unsigned char *buffer, uint32_t count, uint32_t *returned)
{
    (void)vi; (void)buffer;
    *returned = count;
    return 0;
}
#endif
EXPORT int32_t viSetAttribute(uint32_t vi, uint32_t attribute, uint64_t value)
{
    char detail[64];
    snprintf(detail, sizeof detail, "%u 0x%08X %llu", vi, attribute, (unsigned long long)value);
    trace("viSetAttribute", detail);
    return 0;
}
#endif

#ifdef FAKE_XLA
#ifndef FAKE_WITHOUT_OPEN_DRIVER
EXPORT int64_t XlaOpenDriver(void)
{
    trace("XlaOpenDriver", NULL);
    return 0;
}
#endif
/* What is still there when the driver closes: the file named by
 * FAKE_DRIVER_WATCH_FILE, and an established TCP connection to the peer
 * FAKE_DRIVER_WATCH_PEER names as /proc/net/tcp writes it ("1E3C007F:13A1"). */
static void describe_watched(char *out, size_t size)
{
    const char *file = getenv("FAKE_DRIVER_WATCH_FILE");
    const char *peer = getenv("FAKE_DRIVER_WATCH_PEER");
    out[0] = 0;
    if (peer) {
        int connected = 0;
        char line[512];
        FILE *tcp = fopen("/proc/self/net/tcp", "r");
        while (tcp && fgets(line, sizeof line, tcp)) {
            char local[64], remote[64];
            unsigned state = 0;
            if (sscanf(line, " %*d: %63s %63s %x", local, remote, &state) == 3 && strcmp(remote, peer) == 0 &&
                state == 1)
                connected = 1;
        }
        if (tcp)
            fclose(tcp);
        snprintf(out, size, "peer=%s", connected ? "connected" : "closed");
    }
    if (file) {
        FILE *watched = fopen(file, "r");
        const size_t used = strlen(out);
        snprintf(out + used, size - used, "%sfile=%s", used ? " " : "", watched ? "present" : "absent");
        if (watched)
            fclose(watched);
    }
}

EXPORT int64_t XlaCloseDriver(void)
{
    char detail[128];
    describe_watched(detail, sizeof detail);
    trace("XlaCloseDriver", detail);
    return 0;
}
EXPORT int64_t XlaOpenSensor(const char *resource, int64_t *session)
{
    trace("XlaOpenSensor", resource);
    *session = 9;
    return 0;
}
EXPORT int64_t XlaCloseSensor(int64_t session)
{
    (void)session;
    trace("XlaCloseSensor", NULL);
    return 0;
}

#ifndef FAKE_XLA_QUEUE
/* The driver's update engine, as far as the session goes: it opens session
 * 77, which the sensor functions then take as theirs. */
static void trace_session(const char *name, int64_t session)
{
    char detail[32];
    snprintf(detail, sizeof detail, "%lld", (long long)session);
    trace(name, detail);
}
EXPORT int64_t XlaUpdateOpen(const char *resource, const char *firmwarePath, int64_t *session)
{
    (void)firmwarePath;
    trace("XlaUpdateOpen", resource);
    *session = 77;
    return 0;
}
EXPORT int64_t XlaUpdateClose(int64_t *session)
{
    trace_session("XlaUpdateClose", *session);
    *session = 0;
    return 0;
}
EXPORT int64_t XlaEmptyAllBuffers(int64_t session)
{
    trace_session("XlaEmptyAllBuffers", session);
    return 0;
}
#endif

/* A queue of typed results: "*IDN?" queues the kinds listed in
 * FAKE_XLA_RESULTS ("8,5,10"); a string result holds kIdentity, a binary
 * result or float array is empty. Each reader takes the head only when it is
 * of its kind and, for the sized ones, only when given a buffer; every
 * result taken is traced as "take <kind>". */
#ifdef FAKE_XLA_QUEUE
static const char kIdentity[] = "Quendel&Vastrom,XLA-Z,42,1.0";
static int64_t queue[64];
static int queueLength = 0;

static int64_t head(void)
{
    return queueLength > 0 ? queue[0] : 1;
}

static int take(int64_t first, int64_t last)
{
    char detail[8];
    if (queueLength == 0 || head() < first || head() > last)
        return 0;
    snprintf(detail, sizeof detail, "%lld", (long long)head());
    trace("take", detail);
    for (int i = 1; i < queueLength; ++i)
        queue[i - 1] = queue[i];
    --queueLength;
    return 1;
}

EXPORT int64_t XlaSendCommand(int64_t session, const char *command, int64_t timeoutMs)
{
    (void)session; (void)timeoutMs;
    trace("XlaSendCommand", command);
    const char *kinds = getenv("FAKE_XLA_RESULTS");
    while (kinds && *kinds && queueLength < 64) {
        char *end = NULL;
        queue[queueLength++] = strtoll(kinds, &end, 10);
        kinds = *end == ',' ? end + 1 : end;
    }
    return 0;
}
EXPORT int64_t XlaDataAvailable(int64_t session, int64_t *count)
{
    (void)session;
    *count = queueLength;
    return 0;
}
EXPORT int64_t XlaGetData(int64_t session, int64_t *kind, int64_t *size, int64_t *pending)
{
    (void)session;
    *kind = head();
    *size = head() == 10 ? (int64_t)strlen(kIdentity) : 0;
    *pending = queueLength;
    return 0;
}
EXPORT int64_t XlaGetStringResult(int64_t session, char *buffer, int64_t length)
{
    (void)session;
    if (!buffer || length == 0 || head() != 10)
        return head() == 10 ? (int64_t)strlen(kIdentity) : -5;
    snprintf(buffer, (size_t)length, "%s", kIdentity);
    take(10, 10);
    return (int64_t)strlen(kIdentity);
}
EXPORT int64_t XlaGetBinaryResult(int64_t session, void *buffer, int64_t size, int64_t *copied)
{
    (void)session;
    *copied = 0;
    if (!buffer || size == 0)
        return head() == 0 ? 0 : -5;
    return take(0, 0) ? 0 : -5;
}
EXPORT int64_t XlaGetFloatArrayLength(int64_t session, int64_t *count)
{
    (void)session;
    *count = 0;
    return head() == 4 ? 0 : -5;
}
EXPORT int64_t XlaGetFloatArray(int64_t session, float *values, int64_t count, int64_t *copied)
{
    (void)session; (void)values; (void)count;
    *copied = 0;
    return take(4, 4) ? 0 : -5;
}
EXPORT int64_t XlaGetFloatResult(int64_t session, float *first, float *second, float *third)
{
    (void)session;
    *first = *second = *third = 0;
    return take(5, 7) ? 0 : -5;
}
EXPORT int64_t XlaGetLongResult(int64_t session, int64_t *first, int64_t *second, int64_t *third)
{
    (void)session;
    *first = *second = *third = 0;
    return take(8, 9) ? 0 : -5;
}
EXPORT int64_t XlaGetBitfieldResult(int64_t session, int64_t *first, int64_t *second, int64_t *third)
{
    (void)session;
    *first = *second = *third = 0;
    return take(2, 3) ? 0 : -5;
}
#endif
#endif
