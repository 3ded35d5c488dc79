// A component module on the frame kit with one class, for the test that
// creates and frees its objects while other threads unload unused modules.
#include "frame/server_exports.h"
#include "stress_thing.h"

#include <numeric>
#include <vector>

namespace {

constexpr std::size_t kNumbers = 1 << 18;  // long enough a destruction for an unload to meet it
constexpr GUID APPID_Stress = MakeGuid("3c9e7a10-5b2d-4f61-8e04-d1a6b7c8e9f2");

class CStressModule : public mevo::CServerModule {
public:
    static CStressModule& Instance();
    using CServerModule::CServerModule;
};

// Work in its destructor: a module unloaded under it would crash here.
struct SNumbers {
    std::vector<LONG> values = std::vector<LONG>(kNumbers, 3);
    ~SNumbers() { std::fill(values.begin(), values.end(), 0); }
};

class CStressThing : public mevo::CComObjectRoot, public IStressThing {
public:
    using ModuleType = CStressModule;
    using Interfaces = mevo::InterfaceList<IStressThing>;
    STDMETHODIMP Sum(LONG* pnSum) override
    {
        if (!pnSum) return E_POINTER;
        *pnSum = std::accumulate(m_numbers.values.begin(), m_numbers.values.end(), LONG{0});
        return S_OK;
    }

private:
    SNumbers m_numbers;
};

const mevo::SClassDescription kClasses[] = {
    {"StressThing", CLSID_StressThing, mevo::ThreadingModel::Free, false, &mevo::CreateComObject<CStressThing>},
};
const mevo::SModuleDescription kDescription{"Stress", &APPID_Stress, nullptr, kClasses};

CStressModule& CStressModule::Instance()
{
    static CStressModule module(kDescription);
    return module;
}

}  // namespace

MEVO_DEFINE_SERVER_EXPORTS(CStressModule)
