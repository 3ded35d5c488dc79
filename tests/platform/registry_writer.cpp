// A second process for the registry tests:
//   registry_writer KEY PREFIX COUNT   sets COUNT string values PREFIX0.. under
//                                      HKEY_CURRENT_USER\KEY, one change each
#include "platform/registry.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: registry_writer KEY PREFIX COUNT\n");
        return 2;
    }
    const std::string key = argv[1], prefix = argv[2];
    const int count = std::atoi(argv[3]);
    for (int i = 0; i < count; ++i) {
        std::string name = prefix + std::to_string(i);
        HRESULT hr = mevo::registry::SetString(mevo::registry::Hive::CurrentUser, key, name, "value of " + name);
        if (FAILED(hr)) {
            std::fprintf(stderr, "registry_writer: %s failed with 0x%08X\n", name.c_str(), static_cast<unsigned>(hr));
            return 1;
        }
    }
    return 0;
}
