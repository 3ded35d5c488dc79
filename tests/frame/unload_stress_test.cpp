// Objects of a module made and freed on several threads while another keeps
// unloading unused modules: no object may outlive its module's code. Run in
// the ThreadSanitizer build of CI as well.
#include <mevoaudec/activation.h>
#include <mevoaudec/com_ptr.h>

#include "platform/registry.h"
#include "stress_thing.h"
#include "tests/platform/registry_directory.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Asks the loader without loading anything: RTLD_NOLOAD yields a handle only for a module already
// in the process. That handle counts as a reference, so it is closed again or the question itself
// would keep the module loaded.
bool ModuleLoaded(const char* path)
{
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

using UnloadStress = RegistryDirectory;

TEST_F(UnloadStress, ObjectsMadeAndFreedWhileUnusedModulesAreUnloaded)
{
    ASSERT_EQ(mevo::registry::SetString(mevo::registry::Hive::ClassesRoot,
                                        "CLSID\\" + mevo::GuidToString(CLSID_StressThing) + "\\InprocServer32", "",
                                        STRESS_MODULE),
              S_OK);
    constexpr int kThreads = 4, kObjects = 300;
    std::atomic<bool> stop{false};
    std::atomic<int> unloadRounds{0};
    std::thread unloader([&] {
        while (!stop) {
            CoFreeUnusedLibraries();
            ++unloadRounds;
        }
    });
    std::vector<std::thread> users;
    std::atomic<int> wrong{0};
    for (int t = 0; t < kThreads; ++t)
        users.emplace_back([&] {
            for (int i = 0; i < kObjects; ++i) {
                // Declared inside the loop so that the object is released at the end of each
                // round, while the unloader is still running.
                ComPtr<IStressThing> thing;
                LONG sum = 0;
                if (FAILED(CoCreateInstance(CLSID_StressThing, nullptr, CLSCTX_ALL, &thing)) || FAILED(thing->Sum(&sum)) ||
                    sum != (1 << 18) * 3)
                    ++wrong;
            }
        });
    for (std::thread& user : users) user.join();
    // Set only after the users have joined, so unloading goes on for as long as any of the 4 x 300
    // objects is being made or freed.
    stop = true;
    unloader.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(unloadRounds, 0);
    // With the users' objects released and the unloader joined, this call has to unload the
    // module. A module that stayed loaded would mean the rounds above had put nothing to the test.
    CoFreeUnusedLibraries();
    EXPECT_FALSE(ModuleLoaded(STRESS_MODULE));
}

}  // namespace
