#include "find_expr.h"

#include <bitset>
#include <cctype>
#include <regex.h>

namespace qvvisa {

// The C library's POSIX matcher, not std::regex: it matches without
// backtracking, so an expression such as "(?*)*x" cannot keep viFindRsrc
// busy for ever on one resource string.
struct FindExpression::Impl {
    regex_t regex{};
    bool compiled = false;
    ~Impl()
    {
        if (compiled)
            regfree(&regex);
    }
};

namespace {

using ByteSet = std::bitset<256>;

unsigned char byteOf(char c) { return static_cast<unsigned char>(c); }

bool isEreSpecial(char c) {
    switch (c) {
    case '.': case '[': case '\\': case '(': case ')': case '*': case '+': case '?':
    case '{': case '|': case '^': case '$':
        return true;
    default:
        return false;
    }
}

void appendLiteral(std::string &out, char c) {
    if (isEreSpecial(c))
        out += '\\';
    out += c;
}

// A POSIX bracket expression for a (never empty) set of bytes: "]" first,
// "[" and "-" last, "^" never first, so no member is read as syntax.
std::string bracketFor(const ByteSet &set, bool negated) {
    std::string members;
    for (unsigned b = 1; b < 256; ++b) {
        const char c = static_cast<char>(b);
        if (set[b] && c != ']' && c != '[' && c != '-' && c != '^')
            members += c;
    }
    if (set[byteOf('^')])
        members += '^';
    if (set[byteOf('[')])
        members += '[';
    if (set[byteOf('-')])
        members += '-';
    if (set[byteOf(']')])
        members.insert(0, 1, ']');
    if (members == "^" && !negated)
        return "\\^";
    return std::string("[") + (negated ? "^" : "") + members + "]";
}

// Reads a "[...]" set starting at expr[i] == '[' into a bracket expression;
// returns the index after ']', or npos with `why` filled.
std::size_t translateSet(const std::string &expr, std::size_t i, std::string &out, std::string &why) {
    ++i;
    const bool negated = i < expr.size() && expr[i] == '^';
    if (negated)
        ++i;
    ByteSet set;
    bool first = true;
    // One member, "\" escapes included; false at the end of the text.
    auto member = [&](unsigned char &c) {
        if (i >= expr.size())
            return false;
        if (expr[i] == '\\' && i + 1 < expr.size())
            ++i;
        c = byteOf(expr[i++]);
        return true;
    };
    while (i < expr.size()) {
        if (expr[i] == ']' && !first) {
            out += bracketFor(set, negated);
            return i + 1;
        }
        first = false;
        unsigned char low = 0;
        member(low);
        if (i + 1 < expr.size() && expr[i] == '-' && expr[i + 1] != ']') {
            ++i;
            unsigned char high = 0;
            member(high);
            if (high < low) {
                why = "a '[' set holds a range that runs backwards";
                return std::string::npos;
            }
            for (unsigned b = low; b <= high; ++b)
                set[b] = true;
        } else {
            set[low] = true;
        }
    }
    why = "a '[' set is not closed";
    return std::string::npos;
}

} // namespace

std::string translateFindExpression(const std::string &expr, std::string &why) {
    if (expr.find('\0') != std::string::npos) {
        why = "the expression holds a zero byte";
        return {};
    }
    std::string out;
    bool itemBefore = false; // "*" and "+" need something to repeat
    for (std::size_t i = 0; i < expr.size();) {
        char c = expr[i];
        switch (c) {
        case '?': out += '.'; itemBefore = true; ++i; break;
        case '*': case '+':
            if (!itemBefore) {
                why = std::string("'") + c + "' at position " + std::to_string(i) + " repeats nothing";
                return {};
            }
            out += c;
            itemBefore = false;
            ++i;
            break;
        case '(': out += '('; itemBefore = false; ++i; break;
        case ')': out += ')'; itemBefore = true; ++i; break;
        case '|': out += '|'; itemBefore = false; ++i; break;
        case '[':
            i = translateSet(expr, i, out, why);
            if (i == std::string::npos)
                return {};
            itemBefore = true;
            break;
        case '\\':
            if (i + 1 >= expr.size()) {
                why = "the expression ends with a lone '\\'";
                return {};
            }
            appendLiteral(out, expr[i + 1]);
            itemBefore = true;
            i += 2;
            break;
        case '{':
            // Attribute-based expressions ("{VI_ATTR_...}") are not served here.
            why = "attribute expressions in '{...}' are not supported";
            return {};
        default: appendLiteral(out, c); itemBefore = true; ++i; break;
        }
    }
    return out;
}

ViStatus FindExpression::compile(const std::string &expr, std::string &why) {
    m_impl.reset();
    if (expr.empty()) {
        why = "empty expression";
        return VI_ERROR_INV_EXPR;
    }
    const std::string ere = translateFindExpression(expr, why);
    if (ere.empty())
        return VI_ERROR_INV_EXPR;
    auto impl = std::make_shared<Impl>();
    const int status = regcomp(&impl->regex, ("^(" + ere + ")$").c_str(), REG_EXTENDED | REG_ICASE | REG_NOSUB);
    if (status != 0) {
        char text[128];
        regerror(status, &impl->regex, text, sizeof text);
        why = std::string("malformed expression: ") + text;
        return VI_ERROR_INV_EXPR;
    }
    impl->compiled = true;
    m_impl = impl;
    return VI_SUCCESS;
}

bool FindExpression::matches(const std::string &resource) const {
    // Resource strings are C strings: one with a zero byte is none.
    if (!m_impl || resource.find('\0') != std::string::npos)
        return false;
    return regexec(&m_impl->regex, resource.c_str(), 0, nullptr, 0) == 0;
}

std::vector<std::string> filterResources(const FindExpression &expr, const std::vector<std::string> &all) {
    std::vector<std::string> found;
    for (const auto &r : all)
        if (expr.matches(r))
            found.push_back(r);
    return found;
}

bool mayMatchPrefix(const std::string &expr, const std::string &prefix) {
    // Only a literal start is judged: alternatives, wildcards, classes, groups
    // and quantified characters may match anything, so they answer true.
    if (expr.find('|') != std::string::npos)
        return true;
    std::size_t i = 0;
    for (std::size_t k = 0; k < prefix.size(); ++k) {
        if (i >= expr.size())
            return false; // the expression is a shorter literal than the prefix
        const char c = expr[i];
        if (c == '?' || c == '*' || c == '+' || c == '[' || c == '(')
            return true;
        std::size_t next = i + 1;
        char literal = c;
        if (c == '\\') {
            if (next >= expr.size())
                return true;
            literal = expr[next++];
        }
        if (next < expr.size() && (expr[next] == '*' || expr[next] == '+'))
            return true;
        if (std::tolower(byteOf(literal)) != std::tolower(byteOf(prefix[k])))
            return false;
        i = next;
    }
    return true;
}

} // namespace qvvisa
