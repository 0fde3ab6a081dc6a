// The library's own USB kind: instruments of the kernel's usbtmc driver
// (usbtmc_transport.cpp, usbtmc_find.*).
#pragma once

#include "transport.h"

#include <memory>
#include <string>
#include <vector>

namespace qvvisa {

// The udev rule of the package tindra-visa that lets the user at the desk
// open the instruments.
constexpr const char *kUsbtmcUdevRule = "/usr/lib/udev/rules.d/70-tindra-usbtmc.rules";

// The resources of the usbtmc devices present, for viFindRsrc.
std::vector<std::string> listUsbtmcResources();

// Opens the usbtmc device `rsrc` names, mapped to its node now.
// VI_ERROR_RSRC_NFOUND when none is present, VI_ERROR_NPERMISSION when
// this account may not open it (`why` then says what to do).
ViStatus openUsbtmcTransport(const ResourceName &rsrc, const Deadline &deadline, const OpenOptions &options,
                             std::unique_ptr<Transport> &out, std::string &why);

// What an errno of the driver means to a VISA caller.
ViStatus usbtmcStatus(int err);

// What a user reads when the node may not be opened.
std::string usbtmcPermissionHelp(const std::string &node);

} // namespace qvvisa
