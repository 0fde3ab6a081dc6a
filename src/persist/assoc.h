// The process-wide store of the firmware file last used for each device.
// (The store's contents and its keys come with the settings work.)
#pragma once

class CAssoc {
public:
    static CAssoc *Inst();
    static void Destroy();

private:
    CAssoc() = default;
    static CAssoc *m_pInstance;
};
