// mevo config data-rate-limit [KB|off]: the data-rate limit of the user's
// settings, which every indexing pass reads at its start.
#include "arguments.h"
#include "commands.h"
#include "failure.h"

#include "platform/registry.h"

#include <cstdio>
#include <string>

namespace mevo::cli {
namespace {

// ConfiguredDataRateLimit reads both values under this key and RunConfig writes them there.
constexpr const char* kKey = "SOFTWARE\\Veltrana\\Tormalin";

void Show()
{
    if (const DWORD limit = ConfiguredDataRateLimit())
        std::printf("data-rate-limit %lu KB/s\n", static_cast<unsigned long>(limit));
    else
        std::printf("data-rate-limit off\n");
}

// The limit in KB/s the word gives; CUsageError for anything but 1 to 2^31 - 1.
DWORD ParseLimit(const std::string& value)
{
    // stoll stops at the first character it cannot use: "12x" sets used to 2 against a size of 3
    // and is refused. An empty word throws and matches a size of 0, but kb is still 0 and fails
    // the lower bound.
    std::size_t used = 0;
    long long kb = 0;
    try {
        kb = std::stoll(value, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != value.size() || kb < 1 || kb > 2147483647) throw CUsageError("data-rate-limit takes KB/s from 1 to 2147483647, or off");
    return static_cast<DWORD>(kb);
}

}  // namespace

// Two values make up the setting: LimitDataRate switches it and DataRateLimit holds the number. If
// either cannot be read, or the switch is 0, there is no limit. A number of 2^31 or more is
// negative as a LONG and also counts as none.
unsigned ConfiguredDataRateLimit()
{
    DWORD on = 0, limit = 0;
    if (registry::GetDword(registry::Hive::CurrentUser, kKey, "LimitDataRate", on) != S_OK || on == 0) return 0;
    if (registry::GetDword(registry::Hive::CurrentUser, kKey, "DataRateLimit", limit) != S_OK) return 0;
    return static_cast<LONG>(limit) > 0 ? limit : 0;
}

const char kConfigUsage[] = R"(  config data-rate-limit [KB|off]
        Shows, sets (in KB/s, 1 to 2147483647) or clears the data-rate
        limit of this user's settings (LimitDataRate, DataRateLimit), which
        each indexing pass reads when it starts.
)";

int RunConfig(const Args& args)
{
    const CArguments a(args, {}, {});
    const std::vector<std::string>& words = a.Positional();
    if (words.empty() || words[0] != "data-rate-limit" || words.size() > 2)
        throw CUsageError("config takes data-rate-limit [KB|off]");
    if (words.size() == 1) {
        Show();
        return kExitOk;
    }
    const bool off = words[1] == "off";
    // Parsed before the update begins, so a bad word throws with the registry untouched.
    const DWORD kb = off ? 0 : ParseLimit(words[1]);
    const HRESULT hr = registry::Update([&](registry::CTree& tree) {
        const auto hive = registry::Hive::CurrentUser;
        // The switch and the number change in the same callback. Turning the limit off clears the
        // switch and removes the number as well.
        tree.SetValue(hive, kKey, "LimitDataRate", DWORD{off ? 0u : 1u});
        if (off)
            tree.DeleteValue(hive, kKey, "DataRateLimit");
        else
            tree.SetValue(hive, kKey, "DataRateLimit", kb);
        return S_OK;
    });
    Check(hr, "the registry", "cannot record the data-rate limit");
    // Reads the setting back, so the line printed is what was stored rather than what was asked
    // for.
    Show();
    return kExitOk;
}

}  // namespace mevo::cli
