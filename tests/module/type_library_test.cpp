// The type library's description agrees with the interface headers.
#include "module/type_library.h"

#include <mevoaudec/mevoaudec.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Compares the type library's description with the names and identifiers known from the headers.
// Both tests pair the two sides by index, so the order of entries is checked too, and the size
// assertion ahead of each loop keeps the index within both tables. Interfaces are checked for
// their base and methods, coclasses for the interfaces they list.
struct HeaderInterface {
    const char* name;
    const IID& iid;
};
constexpr HeaderInterface kHeaderInterfaces[] = {
    {"IMevoAudioIndexer", uuidof<IMevoAudioIndexer>()},       {"IMevoAudioDecoder", uuidof<IMevoAudioDecoder>()},
    {"IMevoAudioConverter", uuidof<IMevoAudioConverter>()},   {"IMevoAudioConverter2", uuidof<IMevoAudioConverter2>()},
    {"IMevoAudioConverter3", uuidof<IMevoAudioConverter3>()}, {"IMevoAudioConverter4", uuidof<IMevoAudioConverter4>()},
    {"IMevoAudioNormalizer", uuidof<IMevoAudioNormalizer>()}, {"IMevoAudioNormalizer2", uuidof<IMevoAudioNormalizer2>()},
    {"IMevoAudioNormalizer3", uuidof<IMevoAudioNormalizer3>()}, {"IMevoAudioNormalizer4", uuidof<IMevoAudioNormalizer4>()},
    {"IMevoAudioNormalizer5", uuidof<IMevoAudioNormalizer5>()},
};

TEST(TypeLibrary, InterfacesMatchTheHeadersAndDeriveInOrder)
{
    const mevo::STypeLibraryDescription& library = MevoAuDecTypeLibrary();
    EXPECT_STREQ(library.name, "MevoAuDecLib");
    EXPECT_EQ(library.libid, LIBID_MevoAuDecLib);
    ASSERT_EQ(library.interfaces.size(), std::size(kHeaderInterfaces));

    // Grows as the loop advances, so a base counts only if it is IUnknown or an interface already
    // passed. An interface listed ahead of its own base fails.
    std::set<std::string> earlier = {"IUnknown"};
    for (std::size_t i = 0; i < library.interfaces.size(); ++i) {
        const mevo::SInterfaceDescription& iface = library.interfaces[i];
        EXPECT_STREQ(iface.name, kHeaderInterfaces[i].name);
        EXPECT_EQ(iface.iid, kHeaderInterfaces[i].iid) << iface.name;
        EXPECT_EQ(iface.helpString, std::string(iface.name) + " Interface");
        EXPECT_TRUE(earlier.count(iface.base)) << iface.name << " derives from " << iface.base;
        // Fresh for each interface: a method name may recur in another interface but not within
        // one.
        std::set<std::string> methods;
        for (const mevo::SMethodDescription& m : iface.methods) {
            EXPECT_TRUE(methods.insert(m.name).second) << iface.name << "::" << m.name << " twice";
            // Searching backwards from position 0 can match only at the start, so 0 means that the
            // help string begins with the word method and the name; more text may follow.
            EXPECT_EQ(std::string(m.helpString).rfind(std::string("method ") + m.name, 0), 0u) << m.helpString;
        }
        earlier.insert(iface.name);
    }
}

TEST(TypeLibrary, CoclassesNameInterfacesOfTheLibrary)
{
    const mevo::STypeLibraryDescription& library = MevoAuDecTypeLibrary();
    std::set<std::string> interfaces;
    for (const mevo::SInterfaceDescription& iface : library.interfaces) interfaces.insert(iface.name);
    const CLSID* clsids[] = {&CLSID_MevoAudioIndexer, &CLSID_MevoAudioDecoder, &CLSID_MevoAudioConverter,
                             &CLSID_MevoAudioNormalizer};
    ASSERT_EQ(library.coclasses.size(), std::size(clsids));
    for (std::size_t i = 0; i < library.coclasses.size(); ++i) {
        const mevo::SCoclassDescription& coclass = library.coclasses[i];
        EXPECT_EQ(coclass.clsid, *clsids[i]) << coclass.name;
        EXPECT_EQ(coclass.helpString, std::string(coclass.name) + " Class");
        // With an empty list the loop below would check nothing and pass.
        ASSERT_FALSE(coclass.interfaces.empty());
        for (const char* name : coclass.interfaces) EXPECT_TRUE(interfaces.count(name)) << coclass.name << ": " << name;
    }
}

}  // namespace
