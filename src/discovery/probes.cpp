// Identification of a device (open its channel, ask "*IDN?", take the
// answer) and the VISA presence probes.
#include "discovery/probes.h"

#include "discovery/families.h"
#include "io/channel.h"
#include "io/hostnames.h"
#include "io/libraries.h"
#include "io/iohost.h"
#include "io/visacalls.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/thread.h>

namespace {

// A device that does not answer is given this long. The wait looks at the
// channel every few milliseconds and lets events run meanwhile, so an answer
// that is there is taken at once over every transport. (Over VISA each look
// is a read that itself waits for the library's read time-out, so a later
// answer is still caught there.)
constexpr uint64_t kIdentifyAnswerWaitMillis = 3000;
// The probes run from the sequencer's timer while a device reboots: short opens.
constexpr visa::ViUInt32 kProbeOpenTimeoutMillis = 100;
// A helper's last read of an answer ends this long after the 3 s: an answer
// that comes after 3.5 s is still taken, and a device that never answers
// costs 3.75 s, not the 4 s of a whole further read.
constexpr unsigned long kLateAnswerGraceMillis = 750;
// While helpers work, this thread looks whether they are done at least this often.
constexpr unsigned long kHelperWaitSliceMillis = 10;

// The host of a helper thread's channel: it only tells what kind of run
// this is. A helper shows nothing and runs no events: the window is the
// calling thread's.
class CHelperHost : public IIoHost {
public:
    CHelperHost(bool silent, bool logging) : m_bSilent(silent), m_bLogging(logging) {}
    bool SETSTATUS(const wxString &) override { return true; }
    bool IsSilent() const override { return m_bSilent; }
    bool IsLogging() const override { return m_bLogging; }
    void BeginDeviceWait() override {}
    void EndDeviceWait() override {}
    void ShowBusyNotice(const wxString &) override {}
    void HideBusyNotice() override {}
    wxEvtHandler *SocketEventOwner() override { return nullptr; }

private:
    const bool m_bSilent;
    const bool m_bLogging;
};

// One helper: its own channel and probes, made and destroyed on the calling
// thread; the helper thread only identifies through them.
struct CIdentifyHelper {
    CIdentifyHelper(CDriverLibraries &libraries, CHostNames &hostNames, const IIoHost &host)
        : m_host(host.IsSilent(), host.IsLogging())
        , m_channel(m_host, libraries, m_legacySession)
        , m_probes(m_channel, libraries, hostNames)
    {
        m_channel.SetPollOverrunLimit(kLateAnswerGraceMillis);
    }
    CHelperHost m_host;
    CSharedLegacySession m_legacySession;
    CChannel m_channel;
    CProbes m_probes;
};

// Runs each task on a thread of its own and returns once all are done;
// meanwhile this thread runs the window's events in a device wait: it
// sleeps until an event comes or a task ends (which wakes the event loop),
// so the window is drawn as soon as the display asks. A task no thread can
// be had for runs on this thread.
void RunAside(IIoHost &host, const std::vector<std::function<void()>> &tasks)
{
    std::mutex mutex;
    std::condition_variable taskDone;
    size_t done = 0;
    std::vector<std::thread> threads;
    size_t started = 0;
    for (; started < tasks.size(); ++started) {
        try {
            threads.emplace_back([&, started] {
                tasks[started]();
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    ++done;
                    taskDone.notify_one();
                }
                if (wxAppConsole *app = wxAppConsole::GetInstance())
                    app->WakeUpIdle();
            });
        } catch (const std::system_error &) {
            break;
        }
    }
    for (size_t i = started; i < tasks.size(); ++i)
        tasks[i]();

    host.BeginDeviceWait();
    const auto allDone = [&] { return done == threads.size(); };
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex);
        if (allDone())
            break;
        // As the channel's waits: no events inside another yield, none
        // without a loop (a program without a window).
        wxEventLoopBase *loop = wxEventLoopBase::GetActive();
        if (loop && wxThread::IsMain() && !loop->IsYielding()) {
            lock.unlock();
            loop->DispatchTimeout(kHelperWaitSliceMillis);
        } else {
            taskDone.wait_for(lock, std::chrono::milliseconds(kHelperWaitSliceMillis), allDone);
        }
    }
    host.EndDeviceWait();
    for (std::thread &thread : threads)
        thread.join();
}

} // namespace

std::vector<wxString> IDeviceProbes::IdentifyVisaDevices(const std::vector<wxString> &resources)
{
    std::vector<wxString> identities;
    identities.reserve(resources.size());
    for (const wxString &resource : resources)
        identities.push_back(IdentifyDevice(CONN_VISA, resource));
    return identities;
}

wxString CProbes::IdentifyDevice(tag_eConnection kind, const wxString &resource)
{
    wxString identity;
    m_channel.DiscardPendingInput(kind);
    if (resource.empty())
        return identity;

    if (m_channel.OpenCommunication(kind, resource) && !HasFixedIdentity(resource, identity)) {
        // A question that was not sent gets no answer: whatever might still
        // come would be left over from before, not this device's identity.
        if (m_channel.SendCommand(kind, L"*IDN?\n") &&
            m_channel.WaitRxCompleteLineWithTimeout(kind, kIdentifyAnswerWaitMillis)) {
            m_channel.RxBuffer().Trim(true);
            identity = m_channel.RxBuffer();
        }
    }
    // Also after a failed open: a raw open leaves its socket object behind.
    m_channel.CloseCommunication(kind);
    return identity;
}

std::vector<wxString> CProbes::IdentifyVisaDevices(const std::vector<wxString> &resources)
{
    if (!m_pHost || m_pHost->IsSilent() || resources.size() < 2)
        return IDeviceProbes::IdentifyVisaDevices(resources);

    // Each helper takes the next resource not yet taken; every identity has
    // its own place, written by one helper and read only after the joins.
    std::vector<wxString> identities(resources.size());
    std::atomic<size_t> nextResource{0};
    std::vector<std::unique_ptr<CIdentifyHelper>> helpers;
    std::vector<std::function<void()>> tasks;
    const size_t helperCount = std::min(resources.size(), kMaxIdentificationsInFlight);
    for (size_t h = 0; h < helperCount; ++h) {
        helpers.push_back(std::make_unique<CIdentifyHelper>(m_libraries, m_hostNames, *m_pHost));
        CProbes &probes = helpers.back()->m_probes;
        tasks.push_back([&] {
            for (size_t i = nextResource++; i < resources.size(); i = nextResource++)
                identities[i] = probes.IdentifyDevice(CONN_VISA, resources[i]);
        });
    }
    RunAside(*m_pHost, tasks);
    return identities;
}

void CProbes::RunVisaCalls(const std::function<void()> &visaCalls)
{
    if (!m_pHost || m_pHost->IsSilent()) {
        visaCalls();
        return;
    }
    RunAside(*m_pHost, {visaCalls});
}

// The open refuses a resource whose 8-bit form does not fit the library's
// 256-byte buffer: such a resource counts as absent, it is never cut.
bool CProbes::HaveVisaResource(const wxString &resource)
{
    wxDynamicLibrary *lib = m_libraries.VisaLib();
    visa::ViSession session = 0;
    visa::Open(lib, m_libraries.DefaultRM(), resource, visa::kNoLock, kProbeOpenTimeoutMillis, &session);
    if (session == 0)
        return false;
    visa::Close(lib, session);
    return true;
}

bool CProbes::CanCommunicateWithVisaResource(const wxString &resource)
{
    wxDynamicLibrary *lib = m_libraries.VisaLib();
    if (m_libraries.DefaultRM() == 0 || !HaveVisaResource(resource))
        return false;
    visa::ViSession session = 0;
    const visa::ViStatus opened =
        visa::Open(lib, m_libraries.DefaultRM(), resource, visa::kNoLock, kProbeOpenTimeoutMillis, &session);
    if (!visa::Succeeded(opened) || session == 0)
        return false;
    visa::ViUInt16 statusByte = 0;
    if (!visa::Succeeded(visa::ReadSTB(lib, session, &statusByte))) {
        visa::Close(lib, session);
        return false;
    }
    return visa::Succeeded(visa::Close(lib, session));
}

bool CProbes::CanConnectToHost(const char *host)
{
    return m_hostNames.CanConnectToHost(host);
}
