// The VISA library's find expressions (viFindRsrc).
// Input: the expression, a zero byte, then a resource string to match.
// Checks: a refused expression says why; an expression that translates
// compiles or is refused by the matcher with a reason; matching ends (the
// fuzzer's time-out catches one that does not); the resource written with
// every character escaped matches itself, in either letter case; "?*"
// matches everything.
#include "check.h"

#include "find_expr.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

using qvvisa::FindExpression;

namespace {

// viFindRsrc looks at resource strings, which VISA limits to 255 characters.
constexpr std::size_t kMaxResource = 255;

std::string Escaped(const std::string &resource)
{
    std::string expr;
    for (char c : resource) {
        expr += '\\';
        expr += c;
    }
    return expr;
}

std::string Upper(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const char *text = reinterpret_cast<const char *>(data);
    const char *zero = static_cast<const char *>(std::memchr(text, 0, size));
    const std::string expr(text, zero ? zero : text + size);
    // Resource strings are C strings of at most 255 characters.
    std::string resource = zero ? std::string(zero + 1, text + size) : std::string();
    resource = resource.substr(0, std::min(resource.find('\0'), kMaxResource));

    FindExpression find;
    std::string why;
    const ViStatus status = find.compile(expr, why);
    std::string translateWhy;
    const bool translates = !qvvisa::translateFindExpression(expr, translateWhy).empty();
    if (status == VI_SUCCESS) {
        FUZZ_CHECK(translates);
        find.matches(resource);
        find.matches(expr);
    } else {
        FUZZ_CHECK(status == VI_ERROR_INV_EXPR);
        FUZZ_CHECK(!why.empty());
        FUZZ_CHECK(expr.empty() || translates == translateWhy.empty());
        FUZZ_CHECK(!find.matches(resource));
    }

    if (!resource.empty()) {
        FindExpression literal;
        FUZZ_CHECK(literal.compile(Escaped(resource), why) == VI_SUCCESS);
        FUZZ_CHECK(literal.matches(resource));
        FUZZ_CHECK(literal.matches(Upper(resource)));
        FUZZ_CHECK(!literal.matches(resource + "x"));
    }
    FindExpression any;
    FUZZ_CHECK(any.compile("?*", why) == VI_SUCCESS);
    FUZZ_CHECK(any.matches(resource));
    return 0;
}
