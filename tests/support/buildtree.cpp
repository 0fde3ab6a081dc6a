/*
 * Finds the build folder from the running program's own path and builds paths under its bin and
 * lib folders from it.
 */
#include "buildtree.h"

#include <filesystem>
#include <stdexcept>

namespace testsupport {

const std::string &BuildDir()
{
    // Worked out once, on the first call: /proc/self/exe names the running program, so
    // <build>/bin/x gives <build>; a program that does not sit in a folder named bin throws
    // instead.
    static const std::string dir = [] {
        std::error_code error;
        const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error || program.parent_path().filename() != "bin")
            throw std::runtime_error("a test program runs from its build's bin folder, not from " + program.string());
        return program.parent_path().parent_path().string();
    }();
    return dir;
}

std::string InBuildTree(const std::string &relative)
{
    return BuildDir() + "/" + relative;
}

std::string ProgramPath(const std::string &name)
{
    return InBuildTree("bin/" + name);
}

std::string LibraryPath(const std::string &name)
{
    return InBuildTree("lib/" + name);
}

} // namespace testsupport
