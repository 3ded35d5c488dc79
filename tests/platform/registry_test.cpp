/*
 * Tests a registry at two levels. The RegistryTree tests work on a CTree in memory: lookup,
 * deletion, and the text form that Serialize writes and Parse reads back. The RegistryStore tests
 * go through the store file in a temporary directory, using the Get and Set functions or passing a
 * callback to Read and Update. Some of them start writer processes, which find the same file
 * through the inherited environment, so that sharing between processes is tested as well.
 */
#include "platform/registry.h"

#include "registry_directory.h"

#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

using namespace mevo::registry;

constexpr Hive kCr = Hive::ClassesRoot;
constexpr Hive kCu = Hive::CurrentUser;

TEST(RegistryTree, KeysAndValueNamesIgnoreCaseAndKeepTheirSpelling)
{
    CTree tree;
    tree.SetValue(kCr, "CLSID\\{ABC}\\InprocServer32", "", std::string("/lib/x.so"));
    tree.SetValue(kCr, "clsid\\{abc}\\inprocserver32", "ThreadingModel", std::string("Both"));
    // This name differs from the one before it just in case, so it replaces the data "Both" with
    // "Free" and adds no second value. The spelling first used, "ThreadingModel", is the one
    // listed below.
    tree.SetValue(kCr, "CLSID\\{abc}\\InProcServer32", "threadingmodel", std::string("Free"));

    EXPECT_TRUE(tree.KeyExists(kCr, "Clsid\\{Abc}"));
    EXPECT_FALSE(tree.KeyExists(kCu, "CLSID"));  // hives are apart
    EXPECT_EQ(tree.Subkeys(kCr, ""), std::vector<std::string>{"CLSID"});
    EXPECT_EQ(tree.Subkeys(kCr, "clsid"), std::vector<std::string>{"{ABC}"});
    EXPECT_EQ(tree.ValueNames(kCr, "CLSID\\{ABC}\\InprocServer32"), (std::vector<std::string>{"", "ThreadingModel"}));
    EXPECT_EQ(tree.GetValue(kCr, "CLSID\\{ABC}\\INPROCSERVER32", "THREADINGMODEL"), Value(std::string("Free")));
    EXPECT_EQ(tree.GetValue(kCr, "CLSID\\{ABC}\\InprocServer32", ""), Value(std::string("/lib/x.so")));
    // The {ABC} key exists merely as the parent of InprocServer32 and has no such value, while
    // {DEF} does not exist at all. Both lookups come back empty.
    EXPECT_FALSE(tree.GetValue(kCr, "CLSID\\{ABC}", "ThreadingModel"));
    EXPECT_FALSE(tree.GetValue(kCr, "CLSID\\{DEF}", ""));

    EXPECT_TRUE(tree.DeleteValue(kCr, "CLSID\\{ABC}\\InprocServer32", "threadingMODEL"));
    EXPECT_FALSE(tree.DeleteValue(kCr, "CLSID\\{ABC}\\InprocServer32", "ThreadingModel"));
}

TEST(RegistryTree, DeleteTreeTakesSubkeysAndLeavesTheParent)
{
    CTree tree;
    // Setting a value creates the keys on its path, so CLSID and {A} need no calls of their own.
    tree.SetValue(kCr, "CLSID\\{A}\\ProgID", "", std::string("x.1"));
    tree.SetValue(kCr, "CLSID\\{A}\\InprocServer32", "", std::string("/x.so"));
    tree.SetValue(kCr, "CLSID\\{B}", "", std::string("kept"));
    EXPECT_TRUE(tree.DeleteTree(kCr, "clsid\\{a}"));
    EXPECT_FALSE(tree.KeyExists(kCr, "CLSID\\{A}\\ProgID"));
    EXPECT_FALSE(tree.KeyExists(kCr, "CLSID\\{A}"));
    EXPECT_TRUE(tree.KeyExists(kCr, "CLSID"));
    EXPECT_EQ(tree.GetValue(kCr, "CLSID\\{B}", ""), Value(std::string("kept")));
    // Deleting what is already gone, or a key whose parent never existed, reports false.
    EXPECT_FALSE(tree.DeleteTree(kCr, "CLSID\\{A}"));
    EXPECT_FALSE(tree.DeleteTree(kCr, "Nowhere\\{A}"));
}

TEST(RegistryTree, EveryByteSequenceRoundTrips)
{
    std::string every;
    // The counter is an int because a char cannot reach 256, and the loop would not end. The
    // string gets NUL, line feed, '=', '%' and the backslash, which the text form has to carry
    // through names and data.
    for (int c = 0; c < 256; ++c) every.push_back(static_cast<char>(c));
    CTree tree;
    // A key without values must be written out too, or it would vanish on the way back.
    tree.CreateKey(kCu, "Software\\Empty key");
    // If '%' itself were not escaped, the "%41" in this key name would come back as "A".
    tree.SetValue(kCu, "Software\\odd %41 = key\n", every, every);
    tree.SetValue(kCu, "Software", "", std::string());
    tree.SetValue(kCu, "Software", "max", DWORD{0xFFFFFFFF});
    // An empty path puts the value on the hive itself.
    tree.SetValue(kCr, "", "root value", DWORD{7});

    CTree back;
    ASSERT_TRUE(CTree::Parse(tree.Serialize(), back));
    // Writing the parsed tree again must give the same text, so nothing is lost or reordered by a
    // round trip.
    EXPECT_EQ(back.Serialize(), tree.Serialize());
    EXPECT_TRUE(back.KeyExists(kCu, "Software\\Empty key"));
    EXPECT_EQ(back.GetValue(kCu, "Software\\odd %41 = key\n", every), Value(every));
    EXPECT_EQ(back.GetValue(kCu, "Software", ""), Value(std::string()));
    EXPECT_EQ(back.GetValue(kCu, "Software", "max"), Value(DWORD{0xFFFFFFFF}));
    EXPECT_EQ(back.GetValue(kCr, "", "root value"), Value(DWORD{7}));
}

TEST(RegistryTree, DamagedTextIsRefused)
{
    CTree good;
    good.SetValue(kCu, "Software\\A", "n", DWORD{5});
    const std::string text = good.Serialize();
    // The whole text must parse first; otherwise the refusals below would prove nothing about the
    // damage.
    ASSERT_TRUE(CTree::Parse(text, good));

    const std::string header = "MevoAuDec registry 1\n";
    // Among the rows without a note, 4294967296 is one more than a DWORD can hold, and the others
    // have a sign, no digits, an unknown record letter or a carriage return. The last row passes
    // its length, 12, because it starts with a NUL byte at which a plain C string would end.
    const std::string damaged[] = {
        "",
        text.substr(0, text.size() - 4),                    // cut before the end line
        text.substr(0, text.size() - 1),                    // last line without its line feed
        text + "K HKEY_CURRENT_USER\n",                     // after the end line
        "MevoAuDec registry 2\nend\n",                      // a version this code does not know
        header + "S n=v\nend\n",                            // a value before any key
        header + "K HKEY_LOCAL_MACHINE\\A\nend\n",          // unknown hive
        header + "K HKEY_CURRENT_USER\\\\A\nend\n",         // empty key name
        header + "K HKEY_CURRENT_USER\\A\nS n=%4\nend\n",   // short escape
        header + "K HKEY_CURRENT_USER\\A\nS n=%GG\nend\n",  // not hex
        header + "K HKEY_CURRENT_USER\\A\nS nv\nend\n",     // no '='
        header + "K HKEY_CURRENT_USER\\A\nD n=4294967296\nend\n",
        header + "K HKEY_CURRENT_USER\\A\nD n=-1\nend\n",
        header + "K HKEY_CURRENT_USER\\A\nD n=\nend\n",
        header + "K HKEY_CURRENT_USER\\A\nX n=1\nend\n",
        header + "K HKEY_CURRENT_USER\\A\r\nend\n",
        std::string("\x00\x01\xFF garbage\n", 12),
    };
    for (const std::string& t : damaged) {
        CTree tree;
        // The tree is filled beforehand, so a parser that cleared or changed its output before
        // finding the damage would be caught.
        tree.SetValue(kCu, "Untouched", "", DWORD{1});
        EXPECT_FALSE(CTree::Parse(t, tree)) << t;
        EXPECT_TRUE(tree.KeyExists(kCu, "Untouched")) << "a refused text must leave the tree alone";
    }
}

using RegistryStore = RegistryDirectory;

// Returns the raw bytes of the store file, bypassing the registry code, so tests can show that a
// failed operation did not rewrite it. A file that cannot be opened gives an empty string.
std::string StoreText(const std::string& dir)
{
    std::ifstream in(dir + "/registry", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(RegistryStore, ValuesPersistAndMissOrMismatchClearly)
{
    EXPECT_EQ(SetString(kCu, "Software\\Mevo", "Path", "/tmp/a b"), S_OK);
    EXPECT_EQ(SetDword(kCu, "Software\\Mevo", "Limit", 512), S_OK);

    std::string s;
    DWORD d = 0;
    EXPECT_EQ(GetString(kCu, "software\\mevo", "path", s), S_OK);
    EXPECT_EQ(s, "/tmp/a b");
    EXPECT_EQ(GetDword(kCu, "Software\\Mevo", "Limit", d), S_OK);
    EXPECT_EQ(d, 512u);

    // A missing value and a missing key give the same error; a value of the other type gives a
    // different one.
    EXPECT_EQ(GetString(kCu, "Software\\Mevo", "Nothing", s), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetString(kCu, "Software\\Nowhere", "Path", s), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetString(kCu, "Software\\Mevo", "Limit", s), HRESULT_FROM_WIN32(ERROR_UNSUPPORTED_TYPE));
    EXPECT_EQ(GetDword(kCu, "Software\\Mevo", "Path", d), HRESULT_FROM_WIN32(ERROR_UNSUPPORTED_TYPE));
    // The four failed reads must have left the results of the earlier successful ones in place.
    EXPECT_EQ(s, "/tmp/a b");
    EXPECT_EQ(d, 512u);
}

TEST_F(RegistryStore, AbsentStoreReadsEmptyAndMissingDirectoryIsCreated)
{
    // Two levels are missing here. They lie inside the fixture's directory, so its teardown
    // removes them as well.
    std::string nested = Dir() + "/deeper/still";
    setenv("MEVO_REGISTRY_DIR", nested.c_str(), 1);
    EXPECT_EQ(Read([](const CTree& tree) { return tree.KeyExists(kCr, "CLSID") ? E_FAIL : S_OK; }), S_OK);
    EXPECT_FALSE(std::filesystem::exists(nested)) << "reading creates nothing";
    EXPECT_EQ(SetString(kCr, "CLSID", "", ""), S_OK);
    EXPECT_TRUE(std::filesystem::exists(nested + "/registry"));
}

TEST_F(RegistryStore, FailedEditIsNotWritten)
{
    ASSERT_EQ(SetDword(kCu, "A", "v", 1), S_OK);
    const std::string before = StoreText(Dir());
    // The callback changes the tree first and fails afterwards, which shows that its return code
    // decides whether the change reaches the file. Update hands that code back.
    EXPECT_EQ(Update([](CTree& tree) {
                  tree.DeleteTree(kCu, "A");
                  return E_ABORT;
              }),
              E_ABORT);
    // An exception from the callback does not leave Update; it comes out as E_FAIL.
    EXPECT_EQ(Update([](CTree&) -> HRESULT { throw std::runtime_error("edit broke"); }), E_FAIL);
    EXPECT_EQ(StoreText(Dir()), before);
}

TEST_F(RegistryStore, DamagedStoreIsReportedAndLeftAsItWas)
{
    // The header and key are valid, but the value line has no '=' and the end line is absent.
    const std::string garbage = "MevoAuDec registry 1\nK HKEY_CURRENT_USER\\A\nS broken\n";
    std::ofstream(Dir() + "/registry", std::ios::binary) << garbage;
    std::string s;
    EXPECT_EQ(GetString(kCu, "A", "broken", s), HRESULT_FROM_WIN32(ERROR_BADDB));
    // A write must refuse as well: starting from an empty tree would replace the damaged file and
    // lose whatever could still be recovered from it.
    EXPECT_EQ(SetString(kCu, "A", "x", "y"), HRESULT_FROM_WIN32(ERROR_BADDB));
    EXPECT_EQ(StoreText(Dir()), garbage);
}

TEST_F(RegistryStore, TemporaryOfAWriterKilledMidWriteGoesAtTheNextUpdate)
{
    ASSERT_EQ(SetDword(kCu, "A", "v", 1), S_OK);
    // The two names differ in the length of their suffix: six characters here, seven in the next.
    // Just the first is expected to be cleaned up.
    std::ofstream(Dir() + "/.registry.k1LLed", std::ios::binary) << "half a sto";
    std::ofstream(Dir() + "/.registry.notours", std::ios::binary) << "kept";
    DWORD v = 0;
    EXPECT_EQ(GetDword(kCu, "A", "v", v), S_OK);
    EXPECT_TRUE(std::filesystem::exists(Dir() + "/.registry.k1LLed")) << "a reader holds no lock and removes nothing";
    ASSERT_EQ(SetDword(kCu, "A", "v", 2), S_OK);
    EXPECT_FALSE(std::filesystem::exists(Dir() + "/.registry.k1LLed"));
    EXPECT_TRUE(std::filesystem::exists(Dir() + "/.registry.notours"));
    EXPECT_EQ(GetDword(kCu, "A", "v", v), S_OK);
    EXPECT_EQ(v, 2u);
}

// Starts a writer process and returns at once, so several can run together; pass the pid to
// WaitFor to collect it. Handing over environ gives the child MEVO_REGISTRY_DIR and thus the same
// store.
pid_t SpawnWriter(const std::string& key, const std::string& prefix, int count)
{
    std::string countText = std::to_string(count);
    const char* argv[] = {REGISTRY_WRITER, key.c_str(), prefix.c_str(), countText.c_str(), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, REGISTRY_WRITER, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    return pid;
}

// Gives the child's exit code, or -1 if waiting failed or a signal ended it, so 0 means that the
// child finished normally and reported success.
int WaitFor(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(RegistryStore, ValuesWrittenByAnotherProcessAreRead)
{
    // A count of 3 writes v0, v1 and v2; waiting for the exit ensures that all are stored before
    // the read.
    ASSERT_EQ(WaitFor(SpawnWriter("Software\\Other", "v", 3)), 0);
    std::string s;
    EXPECT_EQ(GetString(kCu, "SOFTWARE\\other", "V2", s), S_OK);
    EXPECT_EQ(s, "value of v2");
}

TEST_F(RegistryStore, ConcurrentWritersLoseNothing)
{
    // Three processes and, meanwhile, a thread of this one.
    constexpr int kWriters = 4, kValues = 200;
    std::vector<pid_t> children;
    // The prefixes w0_, w1_ and w2_ belong to the children and w3_ to the thread. No two writers
    // share a name, so an overwritten update shows up as a missing value.
    for (int w = 0; w < kWriters - 1; ++w) children.push_back(SpawnWriter("Software\\Shared", "w" + std::to_string(w) + "_", kValues));
    std::thread inProcess([&] {
        const std::string prefix = "w" + std::to_string(kWriters - 1) + "_";
        for (int i = 0; i < kValues; ++i) {
            const std::string name = prefix + std::to_string(i);
            ASSERT_EQ(SetString(kCu, "Software\\Shared", name, "value of " + name), S_OK);
        }
    });
    inProcess.join();
    // Every writer has to be finished before the count is taken.
    for (pid_t pid : children) EXPECT_EQ(WaitFor(pid), 0);

    EXPECT_EQ(Read([&](const CTree& tree) {
                  // Four writers with 200 values each make 800. Had two updates started from the
                  // same old state, the later one would have dropped the other's value and the
                  // count would be lower.
                  EXPECT_EQ(tree.ValueNames(kCu, "Software\\Shared").size(), std::size_t{kWriters * kValues});
                  for (int w = 0; w < kWriters; ++w)
                      for (int i = 0; i < kValues; ++i) {
                          std::string name = "w" + std::to_string(w) + "_" + std::to_string(i);
                          EXPECT_EQ(tree.GetValue(kCu, "Software\\Shared", name), Value("value of " + name));
                      }
                  return S_OK;
              }),
              S_OK);
}

}  // namespace
