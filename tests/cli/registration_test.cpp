// Which modules mevo runs: always the two beside it. Another build's mevo
// registered its own, or the registered files are gone after an upgrade:
// mevo registers its own again. No module beside it: exit 3.
#include "mevo_fixture.h"

#include <mevoaudec/mevoaudec.h>

#include "platform/registry.h"

namespace {

using namespace mevo_test;
namespace fs = std::filesystem;

class MevoRegistration : public Mevo {
protected:
    // The build's mevo and modules copied into a tree of the same shape.
    std::string CopyBuild(const std::string& name, bool withModules) const
    {
        const fs::path root = m_dir / name;
        fs::create_directories(root / "cli");
        fs::create_directories(root / "components");
        fs::copy_file(MEVO_EXE, root / "cli" / "mevo");
        if (withModules) {
            fs::copy_file(fs::path(MEVO_BUILD_DIR) / "libmevoaudec.so", root / "libmevoaudec.so");
            fs::copy_file(fs::path(MEVO_BUILD_DIR) / "components" / "libmevocomponents.so",
                          root / "components" / "libmevocomponents.so");
        }
        return (root / "cli" / "mevo").string();
    }

    static std::string Registered(REFCLSID clsid)
    {
        std::string path;
        mevo::registry::GetString(mevo::registry::Hive::ClassesRoot,
                                  "CLSID\\" + mevo::GuidToString(clsid) + "\\InprocServer32", "", path);
        return path;
    }
};

TEST_F(MevoRegistration, FollowsTheModulesBesideIt)
{
    WriteSine(Path("in.wav"), 1, -20);
    const std::string other = CopyBuild("other", true);
    const std::string ownLibrary = fs::canonical(fs::path(MEVO_BUILD_DIR)).string() + "/libmevoaudec.so";
    const std::string ownComponents = fs::canonical(fs::path(MEVO_BUILD_DIR)).string() + "/components/libmevocomponents.so";
    struct Case {
        const char* what;
        bool removeOther;  // the registered files are gone, as after an upgrade
    } cases[] = {{"another build's modules registered", false}, {"the registered modules removed", true}};
    for (const Case& c : cases) {
        ASSERT_EQ(RunLine("'" + other + "' register").code, 0) << c.what;
        ASSERT_EQ(Registered(CLSID_MevoAudioConverter), (m_dir / "other" / "libmevoaudec.so").string())
            << "the unversioned name is registered";
        if (c.removeOther) fs::remove_all(m_dir / "other");
        Outcome analyze = Run("analyze '" + Path("in.wav") + "'");
        EXPECT_EQ(analyze.code, 0) << c.what << ": " << analyze.err;
        EXPECT_EQ(Registered(CLSID_MevoAudioConverter), ownLibrary) << c.what;
        EXPECT_EQ(Registered(CLSID_MevoMediaFileParser), ownComponents) << c.what;
    }

    // A registry whose modules are gone and no module beside mevo.
    const std::string lonely = CopyBuild("lonely", false);
    Outcome missing = RunLine("'" + lonely + "' analyze '" + Path("in.wav") + "'");
    EXPECT_EQ(missing.code, 3) << missing.err;
    EXPECT_NE(missing.err.find("libmevoaudec.so: not found next to"), std::string::npos) << missing.err;
}

// A registry folder that cannot be made is named, with what stands in its way.
TEST_F(MevoRegistration, NamesARegistryFolderThatCannotBeMade)
{
    WriteSine(Path("in.wav"), 1, -20);
    const std::string folder = Path("in.wav") + "/registry";
    for (const std::string& command : {std::string("register"), "analyze " + Quoted("in.wav")}) {
        Outcome outcome = RunLine("MEVO_REGISTRY_DIR='" + folder + "' " + Program() + " " + command);
        EXPECT_EQ(outcome.code, 3) << command;
        EXPECT_NE(outcome.err.find("the registry folder " + folder + " cannot be made (Not a directory)"),
                  std::string::npos)
            << command << ": " << outcome.err;
    }
}

}  // namespace
