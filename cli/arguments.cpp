/*
 * Sorts the words after a subcommand into named options and positional arguments, then converts
 * option values on request. The constructor does all the parsing and rejects unknown names, so
 * later lookups need not tell a misspelt option from one left out. Number, Integer and Choice all
 * start from Text: an absent option gives an empty optional, a malformed one throws CUsageError.
 */
#include "arguments.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace mevo::cli {
// The stream's default of six significant digits applies, so 1234567 reads 1.23457e+06: fit for
// messages, not for reading back.
std::string Shortest(double v)
{
    std::ostringstream out;
    out << v;
    return out.str();
}

CArguments::CArguments(const std::vector<std::string>& args, const std::set<std::string>& valued,
                       const std::set<std::string>& flags)
{
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // "-" alone names standard output; "--" ends the options.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            m_positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg[1] != '-') throw CUsageError("unknown option " + arg);
        std::string name = arg.substr(2), value;
        bool inlineValue = false;
        // Splits at the first '=', so "--output=a=b" gives the value "a=b".
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            inlineValue = true;
        }
        if (flags.count(name)) {
            if (inlineValue) throw CUsageError("--" + name + " takes no value");
        } else if (valued.count(name)) {
            if (!inlineValue) {
                if (i + 1 >= args.size()) throw CUsageError("--" + name + " needs a value");
                // The next word is taken whatever it looks like, which lets "--gain -6" pass a
                // negative number.
                value = args[++i];
            }
        } else {
            throw CUsageError("unknown option --" + name);
        }
        // A repeated option keeps its last value. A flag is stored with an empty value, which is
        // enough for Has.
        m_values[name] = value;
    }
}

std::optional<std::string> CArguments::Text(const std::string& name) const
{
    auto it = m_values.find(name);
    if (it == m_values.end()) return std::nullopt;
    return it->second;
}

std::optional<double> CArguments::Number(const std::string& name, double low, double high) const
{
    auto text = Text(name);
    if (!text) return std::nullopt;
    char* end = nullptr;
    double value = std::strtod(text->c_str(), &end);
    // An empty text leaves end on the terminator, so it needs its own test. NaN would slip through
    // both range comparisons, hence isfinite.
    if (text->empty() || *end != '\0' || !std::isfinite(value) || value < low || value > high)
        throw CUsageError("--" + name + " wants a number from " + Shortest(low) + " to " +
                          Shortest(high) + ", not \"" + *text + "\"");
    return value;
}

std::optional<long> CArguments::Integer(const std::string& name, long low, long high) const
{
    auto text = Text(name);
    if (!text) return std::nullopt;
    char* end = nullptr;
    long value = std::strtol(text->c_str(), &end, 10);
    // On overflow strtol returns the nearest long limit, which the range check refuses as long as
    // low and high lie inside those limits.
    if (text->empty() || *end != '\0' || value < low || value > high)
        throw CUsageError("--" + name + " wants a whole number from " + std::to_string(low) + " to " +
                          std::to_string(high) + ", not \"" + *text + "\"");
    return value;
}

std::optional<int> CArguments::Choice(const std::string& name, const std::vector<std::string>& words) const
{
    auto text = Text(name);
    if (!text) return std::nullopt;
    // The match is exact, case included, and the position in the list is the result, so callers
    // depend on the order of their words.
    for (std::size_t i = 0; i < words.size(); ++i)
        if (words[i] == *text) return static_cast<int>(i);
    std::string list;
    for (const auto& w : words) list += (list.empty() ? "" : "|") + w;
    throw CUsageError("--" + name + " wants one of " + list + ", not \"" + *text + "\"");
}

}  // namespace mevo::cli
