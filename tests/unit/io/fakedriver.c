/* Stand-in driver libraries for the loading and library-call tests. Each
 * exported function appends one line, its name and what it was given, to
 * the file named by FAKE_DRIVER_TRACE. Built in variants: FAKE_VISA or
 * FAKE_XLA, and with one function left out (FAKE_WITHOUT_VIWRITE,
 * FAKE_WITHOUT_OPEN_DRIVER). */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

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
EXPORT int64_t XlaCloseDriver(void)
{
    trace("XlaCloseDriver", NULL);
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
#endif
