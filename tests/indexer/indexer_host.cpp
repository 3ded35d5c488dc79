/*
 * Registers the indexer and the media-file parser as class objects of this process, then gives
 * each test a fixture holding one indexer. SetUp must prepare the registry and register both
 * classes before CoCreateInstance can succeed. A test then sets its paths, starts a pass itself
 * and polls for its end before it reads the result or the details.
 */
#include "tests/indexer/indexer_host.h"

#include "indexer/index_pass_result.h"

#include <mevoaudec/activation.h>
#include <mevoaudec/bstr.h>
#include <mevoaudec/media_file_parser.h>

#include <dlfcn.h>

#include <chrono>
#include <thread>

extern "C" HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);

namespace mevo::test {
namespace {

using DllGetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);

// Yields false for a null function pointer, so a failed symbol lookup can be passed straight in.
// The cookie is dropped, which leaves the class registered until the process ends.
bool RegisterInProcess(DllGetClassObjectFn getClassObject, REFCLSID clsid)
{
    ComPtr<IClassFactory> factory;
    DWORD cookie = 0;
    return getClassObject && getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)) == S_OK &&
           CoRegisterClassObject(clsid, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie) == S_OK;
}

}  // namespace

void RegisterIndexer()
{
    // The static runs the registration on the first call only; later calls assert the remembered
    // outcome, so a failure is not retried.
    static const bool registered = RegisterInProcess(DllGetClassObject, CLSID_MevoAudioIndexer);
    ASSERT_TRUE(registered);
}

void RegisterParser()
{
    static const bool registered = [] {
        // RTLD_LOCAL keeps the module's DllGetClassObject apart from the one linked into this
        // program. The handle stays open because the registered class object's code lives in the
        // module.
        void* module = dlopen(MEVOCOMPONENTS_MODULE, RTLD_NOW | RTLD_LOCAL);
        return module && RegisterInProcess(reinterpret_cast<DllGetClassObjectFn>(dlsym(module, "DllGetClassObject")),
                                           CLSID_MevoMediaFileParser);
    }();
    ASSERT_TRUE(registered);
}

void CIndexerHost::SetUp()
{
    RegistryDirectory::SetUp();
    RegisterIndexer();
    RegisterParser();
    ASSERT_EQ(CoCreateInstance(CLSID_MevoAudioIndexer, nullptr, CLSCTX_ALL, &m_indexer), S_OK);
}

HRESULT CIndexerHost::SetFile(const std::string& path) { return m_indexer->SetFile(CBstr(path).Get()); }

HRESULT CIndexerHost::SetIndexFile(const std::string& path) { return m_indexer->SetIndexFile(CBstr(path).Get()); }

LONG CIndexerHost::WaitForPass()
{
    // CI machines are slow (two cores, sanitizers); a pass busy this long hangs.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    LONG percent = -1;
    // S_OK means busy, and a busy pass must not report 100. The call that ends the loop also fills
    // in percent, which is how a completed pass comes back as 100.
    while (m_indexer->GetProgress(&percent) == S_OK) {
        EXPECT_LE(percent, 99);
        if (std::chrono::steady_clock::now() > giveUp) {
            ADD_FAILURE() << "the pass is still busy";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return percent;
}

HRESULT CIndexerHost::PassResult()
{
    // Two codes are in play: the call's own, expected to be S_OK, and the pass's, returned here.
    // E_UNEXPECTED remains if the interface is not available.
    ComPtr<IMevoIndexPassResult> pass;
    HRESULT hr = E_UNEXPECTED;
    EXPECT_EQ(m_indexer.As(pass), S_OK);
    if (pass) {
        EXPECT_EQ(pass->GetLastPassResult(&hr), S_OK);
    }
    return hr;
}

std::string CIndexerHost::Details()
{
    CBstr text;
    return m_indexer->GetFileDetails(&text) == S_OK ? text.Utf8() : std::string();
}

}  // namespace mevo::test
