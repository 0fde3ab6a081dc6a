// The tool's end-to-end tests name the shared lab helpers (tests/support/lab.h)
// as e2e::SimLab and friends.
#pragma once

#include "lab.h"

namespace e2e {
using SimLab = testsupport::Lab;
using testsupport::CountOf;
using testsupport::Device;
using testsupport::MakeFirmware;
using testsupport::MakeLegacyFirmware;
using testsupport::Sha256OfFile;
using testsupport::Usb;
} // namespace e2e
