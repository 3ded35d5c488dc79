// The command line after the subcommand: options ("--name value",
// "--name=value" or a bare "--flag") and positional arguments, checked
// against the options a subcommand knows.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace mevo::cli {

// A mistake in how mevo was called; main answers it with the usage exit code.
class CUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A number in its shortest form for messages: 3, 0.25, 1e+06.
std::string Shortest(double v);

class CArguments {
public:
    // valued: options that take a value; flags: options that do not.
    CArguments(const std::vector<std::string>& args, const std::set<std::string>& valued,
               const std::set<std::string>& flags);

    const std::vector<std::string>& Positional() const { return m_positional; }
    bool Has(const std::string& name) const { return m_values.count(name) != 0; }
    std::optional<std::string> Text(const std::string& name) const;
    // The option as a number within [low, high]; CUsageError otherwise.
    std::optional<double> Number(const std::string& name, double low, double high) const;
    std::optional<long> Integer(const std::string& name, long low, long high) const;
    // The option as one of the given words, by index.
    std::optional<int> Choice(const std::string& name, const std::vector<std::string>& words) const;

private:
    std::map<std::string, std::string> m_values;
    std::vector<std::string> m_positional;
};

}  // namespace mevo::cli
