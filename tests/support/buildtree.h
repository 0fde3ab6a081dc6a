// Where the build put what the tests run and load. Every program of a build
// lies in <build>/bin and every library in <build>/lib, so the running test
// program finds the rest from its own place: no absolute path is compiled
// into a test, and a clone built in another folder takes every object from
// the compiler cache.
#pragma once

#include <string>

namespace testsupport {

// The build folder of the running program: the parent of its bin folder.
const std::string &BuildDir();
// A path given relative to the build folder (the tests' CMake files hand
// such paths to the sources, see tindra_path_in_build).
std::string InBuildTree(const std::string &relative);
// <build>/bin/<name> and <build>/lib/<name>.
std::string ProgramPath(const std::string &name);
std::string LibraryPath(const std::string &name);

inline std::string TindraProgram() { return ProgramPath("tindra"); }
inline std::string QvsimProgram() { return ProgramPath("qvsim"); }
inline std::string QvfwgenProgram() { return ProgramPath("qvfwgen"); }

} // namespace testsupport
