/*
 * Turns a module description into string values and key deletions under the classes root. The
 * calls without arguments wrap the ones that take a tree in a single store update, so the
 * application identifier, the classes and the type library change together. Removal rebuilds the
 * key names from the description instead of reading them back, so it finds the earlier entries
 * only while the identifiers, the project name and the class names are unchanged.
 */
#include "frame/registrar.h"

#include "frame/type_library_registrar.h"

#include <new>
#include <utility>

namespace mevo {
namespace {

constexpr auto kRoot = registry::Hive::ClassesRoot;

const char* ThreadingModelName(ThreadingModel model) { return model == ThreadingModel::Free ? "Free" : "Both"; }

std::string ClassKey(const SClassDescription& cls) { return "CLSID\\" + GuidToString(cls.clsid); }

// Runs an edit of the tree as one change; an exception leaves the store as it was.
template <class Edit>
HRESULT UpdateStore(Edit&& edit)
{
    return registry::Update([&](registry::CTree& tree) -> HRESULT {
        // Exceptions become HRESULTs inside the callback, so registry::Update receives a failure
        // code and no exception of the edit has to pass through it.
        try {
            edit(tree);
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_FAIL;
        }
    });
}

}  // namespace

CRegistrar::CRegistrar(const SModuleDescription& module, std::string modulePath)
    : m_module(module), m_modulePath(std::move(modulePath))
{
}

void CRegistrar::Register(registry::CTree& tree) const
{
    RegisterAppId(tree);
    for (const SClassDescription& cls : m_module.classes) RegisterClass(tree, cls);
    if (m_module.typeLibrary) RegisterTypeLibrary(tree, *m_module.typeLibrary, m_modulePath);
}

void CRegistrar::Unregister(registry::CTree& tree) const
{
    for (const SClassDescription& cls : m_module.classes) UnregisterClass(tree, cls);
    if (m_module.typeLibrary) UnregisterTypeLibrary(tree, *m_module.typeLibrary);
    if (m_module.appId) {
        // An application identifier has two keys, one named by its GUID and one by the project,
        // such as AppID\MevoAuDec.DLL; both have to go.
        tree.DeleteTree(kRoot, "AppID\\" + GuidToString(*m_module.appId));
        tree.DeleteTree(kRoot, std::string("AppID\\") + m_module.projectName + ".DLL");
    }
}

HRESULT CRegistrar::Register() const
{
    return UpdateStore([this](registry::CTree& tree) { Register(tree); });
}

HRESULT CRegistrar::Unregister() const
{
    return UpdateStore([this](registry::CTree& tree) { Unregister(tree); });
}

void CRegistrar::RegisterAppId(registry::CTree& tree) const
{
    if (!m_module.appId) return;
    const std::string appId = GuidToString(*m_module.appId);
    // The two keys refer to each other: the GUID key holds the project name, and the .DLL key
    // holds the GUID.
    tree.SetValue(kRoot, "AppID\\" + appId, "", std::string(m_module.projectName));
    tree.SetValue(kRoot, std::string("AppID\\") + m_module.projectName + ".DLL", "AppID", appId);
}

void CRegistrar::RegisterClass(registry::CTree& tree, const SClassDescription& cls) const
{
    const std::string description = std::string(cls.name) + " Class";
    // For project MevoAuDec and class MevoAudioIndexer this gives MevoAuDec.MevoAudioIndexer, and
    // progId becomes MevoAuDec.MevoAudioIndexer.1.
    const std::string versionIndependent = std::string(m_module.projectName) + "." + cls.name;
    const std::string progId = versionIndependent + ".1";
    const std::string clsid = GuidToString(cls.clsid);

    tree.SetValue(kRoot, progId, "", description);
    tree.SetValue(kRoot, progId + "\\CLSID", "", clsid);
    tree.SetValue(kRoot, versionIndependent, "", description);
    tree.SetValue(kRoot, versionIndependent + "\\CLSID", "", clsid);
    tree.SetValue(kRoot, versionIndependent + "\\CurVer", "", progId);

    const std::string key = ClassKey(cls);
    // The delete has to precede the first SetValue on this key, or it would take the new values
    // with it.
    tree.DeleteTree(kRoot, key);
    tree.SetValue(kRoot, key, "", description);
    // Needs both the class's flag and a module identifier, so a class never names an AppID that
    // RegisterAppId did not write.
    if (cls.namesAppId && m_module.appId) tree.SetValue(kRoot, key, "AppID", GuidToString(*m_module.appId));
    tree.SetValue(kRoot, key + "\\ProgID", "", progId);
    tree.SetValue(kRoot, key + "\\VersionIndependentProgID", "", versionIndependent);
    tree.SetValue(kRoot, key + "\\InprocServer32", "", m_modulePath);
    tree.SetValue(kRoot, key + "\\InprocServer32", "ThreadingModel", std::string(ThreadingModelName(cls.threadingModel)));
    if (m_module.typeLibrary) tree.SetValue(kRoot, key + "\\TypeLib", "", GuidToString(m_module.typeLibrary->libid));
}

void CRegistrar::UnregisterClass(registry::CTree& tree, const SClassDescription& cls) const
{
    const std::string versionIndependent = std::string(m_module.projectName) + "." + cls.name;
    tree.DeleteTree(kRoot, versionIndependent + ".1");
    tree.DeleteTree(kRoot, versionIndependent);
    tree.DeleteTree(kRoot, ClassKey(cls));
}

}  // namespace mevo
