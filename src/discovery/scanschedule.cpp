/*
 * Defer and TakeRequest keep at most one waiting request, merging each new one into it with
 * MergeScanRequests. Taking the request clears it.
 */
#include "discovery/scanschedule.h"

#include "discovery/scanrules.h"

void CScanSchedule::Defer(int requestId)
{
    m_nDeferredScanId = m_bScanDeferred ? MergeScanRequests(m_nDeferredScanId, requestId) : requestId;
    m_bScanDeferred = true;
}

int CScanSchedule::TakeRequest(int requestId)
{
    if (!m_bScanDeferred)
        return requestId;
    m_bScanDeferred = false;
    return MergeScanRequests(m_nDeferredScanId, requestId);
}
