// Window, command and timer ids of the main window and its controller.
#pragma once

enum {
    ID_GROUPBOX = 1000,        // static box of the manual-add group
    ID_GAUGE = 1001,           // the progress gauge
    ID_AUTOSCAN = 14450,       // button command posted by the scan timer
    ID_RESCAN = 14451,         // popup menu "Rescan ..."
    ID_RESCAN_NETWORK = 14452, // popup menu "Rescan (including VISA network devices) ..."
    ID_CLEAR_HISTORY = 14453,  // popup menu "Clear file history ..."
    ID_TIMER_SCAN = 14460,     // m_tmrScan
    ID_TIMER_UPDATE = 14480,   // m_tmrUpdate
    ID_SOCKET = 14490,         // events of the raw socket m_pSocketClient
};
