#include "standins.h"

#include "buildtree.h"

#include <dlfcn.h>
#include <filesystem>
#include <string>

namespace testsupport {

void PreloadStandInLibraries()
{
    static const bool loaded = [] {
        for (const char *name : {"libQvVisa.so", "libQvTsaLib.so"}) {
            const std::string path = LibraryPath(name);
            if (std::filesystem::exists(path))
                ::dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
        }
        return true;
    }();
    (void)loaded;
}

} // namespace testsupport
