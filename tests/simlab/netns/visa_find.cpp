// visa_find LIBRARY EXPRESSION: loads a VISA library as a client does
// (dlopen), runs one viFindRsrc/viFindNext walk and prints each resource on
// a line, then "# <count> in <ms> ms" (the time to the complete list).
// Exit status: 0 with resources, 1 when the library reports none
// (VI_ERROR_RSRC_NFOUND), 2 on any other failure. For the namespace tests
// and the discovery benchmark.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <dlfcn.h>

namespace {
using ViStatus = std::int32_t;
using ViSession = std::uint32_t;
constexpr ViStatus kResourceNotFound = static_cast<ViStatus>(0xBFFF0011);
using OpenDefaultRM = ViStatus (*)(ViSession *);
using FindRsrc = ViStatus (*)(ViSession, const char *, ViSession *, std::uint32_t *, char *);
using FindNext = ViStatus (*)(ViSession, char *);
using Close = ViStatus (*)(ViSession);
} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: visa_find LIBRARY EXPRESSION\n");
        return 2;
    }
    void *library = dlopen(argv[1], RTLD_NOW);
    if (!library) {
        std::fprintf(stderr, "visa_find: %s\n", dlerror());
        return 2;
    }
    auto openRM = reinterpret_cast<OpenDefaultRM>(dlsym(library, "viOpenDefaultRM"));
    auto find = reinterpret_cast<FindRsrc>(dlsym(library, "viFindRsrc"));
    auto next = reinterpret_cast<FindNext>(dlsym(library, "viFindNext"));
    auto close = reinterpret_cast<Close>(dlsym(library, "viClose"));
    ViSession rm = 0;
    if (!openRM || !find || !next || !close || openRM(&rm) != 0) {
        std::fprintf(stderr, "visa_find: %s is no usable VISA library\n", argv[1]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    ViSession list = 0;
    std::uint32_t count = 0;
    char resource[256] = {};
    ViStatus status = find(rm, argv[2], &list, &count, resource);
    const auto elapsed = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    };
    if (status == kResourceNotFound) {
        std::printf("# 0 in %lld ms\n", static_cast<long long>(elapsed()));
        return 1;
    }
    if (status < 0) {
        std::fprintf(stderr, "visa_find: viFindRsrc failed with status 0x%08X\n", static_cast<unsigned>(status));
        return 2;
    }
    const long long ms = elapsed();
    std::uint32_t listed = 0;
    while (status >= 0) {
        std::printf("%s\n", resource);
        ++listed;
        status = next(list, resource);
    }
    std::printf("# %u in %lld ms\n", listed, ms);
    close(list);
    close(rm);
    return listed == count ? 0 : 2;
}
