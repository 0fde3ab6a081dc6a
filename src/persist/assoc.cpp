#include "persist/assoc.h"

CAssoc *CAssoc::m_pInstance = nullptr;

CAssoc *CAssoc::Inst()
{
    if (!m_pInstance)
        m_pInstance = new CAssoc();
    return m_pInstance;
}

void CAssoc::Destroy()
{
    delete m_pInstance;
    m_pInstance = nullptr;
}
