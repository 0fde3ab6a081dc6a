// The window's scan of USB instruments through the kernel's usbtmc driver,
// with our libtindra-visa.so alone: run only by
// tests/simlab/usbtmc/usbtmc_window_test.py under qvsim-usbtmc, which makes
// the lab's nodes (never registered with ctest on its own: outside the
// launcher there is nothing to find). QV_USBTMC_EXPECTED names a file of the
// entries the scan must list, one "resource<TAB>identity" a line, in list
// order.
#include "discoverylab.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <wx/dynlib.h>

namespace {

// The signal mask of every thread of this process, by thread id.
// umockdev 0.17.16's preload keeps the mask it restores after an emulated
// path in one variable for all threads: threads of different masks that
// race there swap them.
std::map<std::string, std::string> SignalMasks()
{
    std::map<std::string, std::string> masks;
    DIR *tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return masks;
    while (const dirent *task = ::readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        std::ifstream status(std::string("/proc/self/task/") + task->d_name + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigBlk:", 0) == 0)
                masks[task->d_name] = line;
    }
    ::closedir(tasks);
    return masks;
}

} // namespace

TEST_F(DiscoveryTest, ScanListsTheUsbInstrumentsOfTheKernelsDriver)
{
    const std::vector<ListedDevice> expected = ExpectedListing("QV_USBTMC_EXPECTED");
    ASSERT_FALSE(expected.empty()) << "run by usbtmc_window_test.py under qvsim-usbtmc";

    m_dir.ApplyIsolatedEnv();
    m_bStandIns = false;
    OpenWindowAndAwaitFirstScan();
    ASSERT_TRUE(m_dlg->Libraries().IsVisaAvailable()) << "no VISA library loaded";
    Dl_info where{};
    void *open = m_dlg->Libraries().VisaLib()->GetSymbol("viOpen");
    ASSERT_TRUE(open && ::dladdr(open, &where) && where.dli_fname);
    EXPECT_NE(std::string(where.dli_fname).find("libtindra-visa.so"), std::string::npos) << where.dli_fname;
    EXPECT_EQ(Listed(), expected);

    // A scan asks the devices from helper threads side by side, beside the
    // toolkit's own threads (which block every signal): every thread that
    // outlives the scan keeps its signal mask.
    const auto before = SignalMasks();
    RescanByButton();
    EXPECT_EQ(Listed(), expected);
    for (const auto &[thread, mask] : SignalMasks()) {
        const auto was = before.find(thread);
        if (was != before.end()) {
            EXPECT_EQ(mask, was->second) << "thread " << thread;
        }
    }
}
