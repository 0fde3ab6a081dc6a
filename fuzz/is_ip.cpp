// The tool's test whether a host text is a dotted IPv4 address.
// Input: the text, as UTF-8. Checks the answer against a plain restatement
// of the rule: three dots, digits only, no empty part but a last one, each
// part a number an unsigned long holds (parts are not range-checked).
#include "check.h"

#include "io/hostnames.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool FitsUnsignedLong(const std::string &digits)
{
    errno = 0;
    std::strtoul(digits.c_str(), nullptr, 10);
    return errno == 0;
}

bool Expected(const std::string &text)
{
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == '.')
            parts.emplace_back();
        else if (c >= '0' && c <= '9')
            parts.back() += c;
        else
            return false;
    }
    if (parts.size() != 4)
        return false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].empty() && i < 3)
            return false;
        if (!parts[i].empty() && !FitsUnsignedLong(parts[i]))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    const wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
    if (text.empty() && !bytes.empty())
        return 0; // not UTF-8: a host text never reaches the check in that form
    FUZZ_CHECK(CHostNames::IsIP(text) == Expected(bytes));
    return 0;
}
