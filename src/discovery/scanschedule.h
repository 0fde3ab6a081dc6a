// When a scan may run. A scan empties the device list and so destroys its
// records, and opens channels: it never runs inside another scan, nor while
// "Check and add" waits for its device (whose wait lets the scan timer's
// event run, and whose socket the scan's own add would take over), and while
// an update works on a record it is deferred until the update has finished.
// A deferred scan runs at the next tick of the scan timer, which stays armed
// for it.
#pragma once

class CScanSchedule {
public:
    // Whether a scan asked for now has to wait.
    bool MustWait(bool updateHoldsDeviceList) const { return m_bScanning || m_bAdding || updateHoldsDeviceList; }
    // Remembers the request, merged with one that waits already.
    void Defer(int requestId);
    // The request a scan starting now runs as: the one asked for, merged
    // with a waiting one, which is taken.
    int TakeRequest(int requestId);
    bool IsDeferred() const { return m_bScanDeferred; }

    bool IsScanning() const { return m_bScanning; }
    void SetScanning(bool scanning) { m_bScanning = scanning; }
    // Set while "Check and add" runs; the previous value, for nested adds.
    bool SetAdding(bool adding)
    {
        const bool was = m_bAdding;
        m_bAdding = adding;
        return was;
    }

private:
    bool m_bScanDeferred = false;
    int m_nDeferredScanId = 0;
    bool m_bScanning = false;
    bool m_bAdding = false;
};
