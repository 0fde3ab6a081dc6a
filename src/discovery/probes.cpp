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
#include <utility>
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
// A device that keeps the one helper waiting this long (a quick local answer
// takes a millisecond or two) has the others asked side by side; this
// thread looks that often.
constexpr int64_t kGoWideAfterMillis = 8;
constexpr unsigned long kGoWideLookMillis = 4;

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
    // When the device it is asking now was asked (steady clock, in ms),
    // or kIdle.
    static constexpr int64_t kIdle = -1;
    std::atomic<int64_t> m_askedAtMillis{kIdle};
};

int64_t SteadyMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Runs tasks each on a thread of its own; Wait returns once all are done.
// Meanwhile this thread runs the window's events in a device wait: it sleeps
// until an event comes or a task ends (which wakes the event loop), so the
// window is drawn as soon as the display asks. A task no thread can be had
// for runs on this thread.
class CTasksAside {
public:
    CTasksAside() = default;
    CTasksAside(const CTasksAside &) = delete;
    CTasksAside &operator=(const CTasksAside &) = delete;
    ~CTasksAside()
    {
        for (std::thread &thread : m_threads)
            thread.join();
    }

    void Start(const std::function<void()> &task)
    {
        try {
            m_threads.emplace_back([this, task] {
                task();
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    ++m_done;
                    m_taskDone.notify_one();
                }
                if (wxAppConsole *app = wxAppConsole::GetInstance())
                    app->WakeUpIdle();
            });
        } catch (const std::system_error &) {
            task();
        }
    }

    // Returns once every task started (before or meanwhile) is done. While
    // any is running, `onTick` runs on this thread at least every
    // `tickMillis` and may start more.
    void Wait(IIoHost &host, unsigned long tickMillis, const std::function<void()> &onTick = {})
    {
        host.BeginDeviceWait();
        for (;;) {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_done == m_threads.size())
                break;
            // As the channel's waits: no events inside another yield, none
            // without a loop (a program without a window).
            wxEventLoopBase *loop = wxEventLoopBase::GetActive();
            if (loop && wxThread::IsMain() && !loop->IsYielding()) {
                lock.unlock();
                loop->DispatchTimeout(tickMillis);
            } else {
                m_taskDone.wait_for(lock, std::chrono::milliseconds(tickMillis));
                lock.unlock();
            }
            if (onTick)
                onTick();
        }
        host.EndDeviceWait();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_taskDone;
    size_t m_done = 0;
    std::vector<std::thread> m_threads;
};

} // namespace

std::vector<wxString> IDeviceProbes::IdentifyVisaDevices(const std::vector<wxString> &resources)
{
    std::vector<wxString> identities;
    identities.reserve(resources.size());
    for (const wxString &resource : resources)
        identities.push_back(IdentifyDevice(CONN_VISA, resource));
    return identities;
}

wxString MayNotOpenText(const wxString &resource)
{
    return resource + " " + MayNotOpenReason();
}

wxString MayNotOpenReason()
{
    return "is there, but this account may not open it: install the udev rule "
           "/usr/lib/udev/rules.d/70-tindra-usbtmc.rules (package tindra-visa) and plug the instrument in again, "
           "or, for a user on SSH or a headless rack, a udev group rule (such as the plugdev group) with the user "
           "in that group (README: \"USB instruments without a vendor VISA\")";
}

wxString CProbes::IdentifyDevice(tag_eConnection kind, const wxString &resource)
{
    wxString identity;
    m_channel.DiscardPendingInput(kind);
    if (resource.empty())
        return identity;

    const bool opened = m_channel.OpenCommunication(kind, resource);
    if (!opened && m_channel.OpenDenied(kind))
        m_denied.push_back(resource);
    if (opened && !HasFixedIdentity(resource, identity)) {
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
    if (!m_pHost || resources.size() < 2)
        return IDeviceProbes::IdentifyVisaDevices(resources);

    // One helper asks the devices one after another, as long as each
    // answers within kGoWideAfterMillis: quick answers gain nothing from
    // more threads on a machine of few cores. Once one keeps it waiting
    // longer, more helpers take the devices not yet taken, up to
    // kMaxIdentificationsInFlight in all. Every identity has its own place,
    // written by one helper and read only after all are done.
    std::vector<wxString> identities(resources.size());
    std::atomic<size_t> nextResource{0};
    std::vector<std::unique_ptr<CIdentifyHelper>> helpers;
    CTasksAside aside;
    const auto startHelper = [&] {
        helpers.push_back(std::make_unique<CIdentifyHelper>(m_libraries, m_hostNames, *m_pHost));
        CIdentifyHelper *helper = helpers.back().get();
        aside.Start([&, helper] {
            for (size_t i = nextResource++; i < resources.size(); i = nextResource++) {
                helper->m_askedAtMillis = SteadyMillis();
                identities[i] = helper->m_probes.IdentifyDevice(CONN_VISA, resources[i]);
            }
            helper->m_askedAtMillis = CIdentifyHelper::kIdle;
        });
    };
    const auto goWideWhenKeptWaiting = [&] {
        if (helpers.size() > 1)
            return;
        const int64_t askedAt = helpers.front()->m_askedAtMillis;
        if (askedAt == CIdentifyHelper::kIdle || SteadyMillis() - askedAt < kGoWideAfterMillis)
            return;
        const size_t taken = std::min(nextResource.load(), resources.size());
        const size_t more = std::min(resources.size() - taken, kMaxIdentificationsInFlight - 1);
        for (size_t h = 0; h < more; ++h)
            startHelper();
    };
    startHelper();
    aside.Wait(*m_pHost, kGoWideLookMillis, goWideWhenKeptWaiting);
    // The helpers are done: what they were refused joins this object's, in
    // the order of `resources`.
    std::vector<wxString> denied;
    for (const auto &helper : helpers)
        for (const wxString &resource : helper->m_probes.TakeDeniedResources())
            denied.push_back(resource);
    for (const wxString &resource : resources)
        if (std::find(denied.begin(), denied.end(), resource) != denied.end())
            m_denied.push_back(resource);
    return identities;
}

std::vector<wxString> CProbes::TakeDeniedResources()
{
    return std::exchange(m_denied, {});
}

void CProbes::RunVisaCalls(const std::function<void()> &visaCalls)
{
    if (!m_pHost) {
        visaCalls();
        return;
    }
    CTasksAside aside;
    aside.Start(visaCalls);
    aside.Wait(*m_pHost, kHelperWaitSliceMillis);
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

bool CProbes::CanConnectToHost(const char *host, unsigned short port)
{
    return m_hostNames.CanConnectToHost(host, port);
}
