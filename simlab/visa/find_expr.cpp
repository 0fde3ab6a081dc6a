/*
 * Turns a VISA find expression into an ECMAScript regular expression, compiles it
 * case-insensitively and tests each resource name against it as a whole. Plain characters become
 * escaped literals, '?' becomes any one character, '*', '+', '(', ')' and '|' keep their regex
 * meaning, and '[...]' sets are copied with their escapes. compile must succeed before matches
 * reports anything: a failed or absent compile leaves no regex, so every name fails to match.
 * filterResources applies one compiled expression to a list and keeps the matches in list order.
 */
#include "find_expr.h"

#include <regex>

namespace qvvisa {

struct FindExpression::Impl {
    std::regex regex;
};

namespace {

// These characters carry meaning in ECMAScript; appendLiteral puts a backslash before each so that
// it matches only itself.
bool isRegexSpecial(char c) {
    switch (c) {
    case '.': case '^': case '$': case '{': case '}': case '\\': case '/':
    case '*': case '+': case '?': case '(': case ')': case '[': case ']': case '|':
        return true;
    default:
        return false;
    }
}

void appendLiteral(std::string &out, char c) {
    if (isRegexSpecial(c))
        out += '\\';
    out += c;
}

// Copies a "[...]" set starting at expr[i] == '['; returns the index after ']'
// or npos when the set is not closed.
std::size_t translateSet(const std::string &expr, std::size_t i, std::string &out) {
    out += '[';
    ++i;
    if (i < expr.size() && expr[i] == '^') {
        out += '^';
        ++i;
    }
    // first lets a ']' right after '[' or '[^' be a member, so "[]a]" is a set of ']' and 'a'.
    bool first = true;
    for (; i < expr.size(); ++i, first = false) {
        char c = expr[i];
        if (c == ']' && !first) {
            out += ']';
            return i + 1;
        }
        if (c == '\\' && i + 1 < expr.size()) {
            out += '\\';
            out += expr[++i];
            continue;
        }
        // A trailing backslash or a nested '[' is escaped so that the regex takes it as a plain
        // member.
        if (c == '\\' || c == '[' || c == ']')
            out += '\\';
        out += c;
    }
    return std::string::npos;
}

} // namespace

std::string translateFindExpression(const std::string &expr, std::string &why) {
    std::string out;
    bool itemBefore = false; // "*" and "+" need something to repeat
    for (std::size_t i = 0; i < expr.size();) {
        char c = expr[i];
        switch (c) {
        // Example: "USB?*" gives "USB[\s\S]*": U, S and B are literals, '?' is any one character,
        // and '*' repeats it.
        case '?': out += "[\\s\\S]"; itemBefore = true; ++i; break;
        case '*': case '+':
            // A repeat at the start, after '(', '|' or after another repeat has nothing to apply
            // to: "*IDN" fails at position 0.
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
            i = translateSet(expr, i, out);
            if (i == std::string::npos) {
                why = "a '[' set is not closed";
                return {};
            }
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
    // Resetting first means a failed compile never leaves an earlier expression in force.
    m_impl.reset();
    if (expr.empty()) {
        why = "empty expression";
        return VI_ERROR_INV_EXPR;
    }
    std::string ecma = translateFindExpression(expr, why);
    // translateFindExpression returns empty only on failure, with why set; any accepted input
    // yields at least one character.
    if (ecma.empty())
        return VI_ERROR_INV_EXPR;
    try {
        auto impl = std::make_shared<Impl>();
        impl->regex = std::regex(ecma, std::regex::ECMAScript | std::regex::icase);
        m_impl = impl;
    } catch (const std::regex_error &e) {
        why = std::string("malformed expression: ") + e.what();
        return VI_ERROR_INV_EXPR;
    }
    return VI_SUCCESS;
}

bool FindExpression::matches(const std::string &resource) const {
    if (!m_impl)
        return false;
    try {
        return std::regex_match(resource, m_impl->regex);
    } catch (const std::regex_error &) {
        return false; // too complex for the matcher: treat as no match
    }
}

std::vector<std::string> filterResources(const FindExpression &expr, const std::vector<std::string> &all) {
    std::vector<std::string> found;
    for (const auto &r : all)
        if (expr.matches(r))
            found.push_back(r);
    return found;
}

} // namespace qvvisa
