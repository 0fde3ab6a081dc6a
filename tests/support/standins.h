// The lab's stand-in driver libraries for tests that build the window in
// their own process.
#pragma once

namespace testsupport {

// The tool loads its driver libraries by their plain names, as it would a
// vendor's, and that lookup ignores the test program's RUNPATH. Loading the
// build's stand-ins first by path makes those names resolve to them, whatever
// LD_LIBRARY_PATH says. Once per process; later calls do nothing.
void PreloadStandInLibraries();

} // namespace testsupport
