// CPU time the tool's device waits cost, against wall time: a wait for an
// answer that never comes (its whole 3 s) and a wait for one that comes
// after 1 s, over the raw socket and over VISA. Run by bench/io_wait_cpu.sh
// against a qvsim on 127.0.90.60 and 127.0.90.61.
#include "app/appcore.h"
#include "io/channel.h"

#include <cstdio>
#include <sys/resource.h>
#include <wx/event.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/time.h>

namespace {

double CpuMillis()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
        (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

void Measure(CChannel &core, const char *label, tag_eConnection kind, const char *resource, const char *query)
{
    if (!core.OpenCommunication(kind, resource)) {
        std::printf("%-44s cannot open %s\n", label, resource);
        return;
    }
    core.RxBuffer().clear();
    core.SendCommand(kind, query);
    const double cpuBefore = CpuMillis();
    const wxLongLong wallBefore = wxGetLocalTimeMillis();
    const bool answered = core.WaitRxCompleteLineWithTimeout(kind, 3000);
    const double wall = (wxGetLocalTimeMillis() - wallBefore).ToDouble();
    const double cpu = CpuMillis() - cpuBefore;
    std::printf("%-44s %-9s wall %5.0f ms  cpu %6.1f ms  (%.2f %% of wall)\n", label,
        answered ? "answered" : "no answer", wall, cpu, 100.0 * cpu / wall);
    core.CloseCommunication(kind);
}

} // namespace

int main()
{
    wxInitializer wx;
    // The waits run inside the program's event loop, as in a real run.
    wxConsoleEventLoop loop;
    wxEventLoopActivator active(&loop);
    wxEvtHandler owner;
    CAppCore app(&owner, false, false, "", "", "");
    app.Libraries().CheckVisa();
    app.Libraries().OpenVisaResourceManager();
    CChannel &core = app.UpdateChannel();
    std::printf("WaitRxCompleteLineWithTimeout(3000 ms), CPU of this process (user+system) around the wait alone\n");
    Measure(core, "raw socket, answer never comes", CONN_RAW, "127.0.90.60", "SYST:FWUP:STAT?\n");
    Measure(core, "raw socket, answer after 1 s", CONN_RAW, "127.0.90.61", "*IDN?\n");
    Measure(core, "VISA SOCKET, answer never comes", CONN_VISA, "TCPIP0::127.0.90.60::5025::SOCKET",
        "SYST:FWUP:STAT?\n");
    Measure(core, "VISA SOCKET, answer after 1 s", CONN_VISA, "TCPIP0::127.0.90.61::5025::SOCKET", "*IDN?\n");
    Measure(core, "VISA USB, answer after 1 s", CONN_VISA, "USB0::0x3E71::0x0123::900062::INSTR", "*IDN?\n");
    return 0;
}
