// VISA resource regular expressions, as viFindRsrc takes them.
#pragma once

#include "qvvisa.h"

#include <memory>
#include <string>
#include <vector>

namespace qvvisa {

// A compiled find expression. VISA's syntax: "?" any one character, "*" zero or
// more and "+" one or more of the item before, "[list]" / "[^list]" with ranges,
// "(a|b)" grouping and alternatives, "\" escapes; every other character stands
// for itself. Matching ignores letter case and covers the whole resource string.
class FindExpression {
public:
    // VI_SUCCESS, or VI_ERROR_INV_EXPR with `why` filled.
    ViStatus compile(const std::string &expr, std::string &why);
    bool matches(const std::string &resource) const;

private:
    struct Impl;
    std::shared_ptr<const Impl> m_impl;
};

// The expression turned into POSIX extended syntax; empty with `why` when invalid.
std::string translateFindExpression(const std::string &expr, std::string &why);

// False only when no resource string that begins with `prefix` (compared
// without regard to case) can match `expr`; in doubt true. A find that cannot
// match "TCPIP..." sends nothing on the network.
bool mayMatchPrefix(const std::string &expr, const std::string &prefix);

// Convenience for tests and the find list: the resources that match, in order.
std::vector<std::string> filterResources(const FindExpression &expr, const std::vector<std::string> &all);

} // namespace qvvisa
