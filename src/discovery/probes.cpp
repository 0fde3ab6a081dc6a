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

namespace {

// A device that does not answer is given this long. The wait looks at the
// channel every few milliseconds and lets events run meanwhile, so an answer
// that is there is taken at once over every transport. (Over VISA each look
// is a read that itself waits for the library's read time-out, so a later
// answer is still caught there.)
constexpr uint64_t kIdentifyAnswerWaitMillis = 3000;
// The probes run from the sequencer's timer while a device reboots: short opens.
constexpr visa::ViUInt32 kProbeOpenTimeoutMillis = 100;
// While helpers identify, the window's events run at least this often.
constexpr auto kHelperWaitSlice = std::chrono::milliseconds(10);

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
    }
    CHelperHost m_host;
    CSharedLegacySession m_legacySession;
    CChannel m_channel;
    CProbes m_probes;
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

    const size_t helperCount = std::min(resources.size(), kMaxIdentificationsInFlight);
    std::vector<std::unique_ptr<CIdentifyHelper>> helpers;
    for (size_t i = 0; i < helperCount; ++i)
        helpers.push_back(std::make_unique<CIdentifyHelper>(m_libraries, m_hostNames, *m_pHost));

    // Each helper takes the next resource not yet taken; every identity has
    // its own place, written by one helper and read only after the joins.
    std::vector<wxString> identities(resources.size());
    std::atomic<size_t> nextResource{0};
    std::mutex mutex;
    std::condition_variable helperDone;
    size_t helpersDone = 0;
    std::vector<std::thread> threads;
    for (const auto &helper : helpers) {
        CProbes &probes = helper->m_probes;
        try {
            threads.emplace_back([&, resourceCount = resources.size()] {
                for (size_t i = nextResource++; i < resourceCount; i = nextResource++)
                    identities[i] = probes.IdentifyDevice(CONN_VISA, resources[i]);
                std::lock_guard<std::mutex> lock(mutex);
                ++helpersDone;
                helperDone.notify_one();
            });
        } catch (const std::system_error &) {
            break; // no more threads to be had: those running take the rest
        }
    }
    if (threads.empty())
        return IDeviceProbes::IdentifyVisaDevices(resources);

    m_pHost->BeginDeviceWait();
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (helpersDone < threads.size()) {
            helperDone.wait_for(lock, kHelperWaitSlice, [&] { return helpersDone == threads.size(); });
            lock.unlock();
            CChannel::LetEventsRun();
            lock.lock();
        }
    }
    m_pHost->EndDeviceWait();
    for (std::thread &thread : threads)
        thread.join();
    return identities;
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
