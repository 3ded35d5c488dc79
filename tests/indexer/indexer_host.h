// The indexer as a host meets it: created through CoCreateInstance with the
// media-file parser of the components module registered in the process.
#pragma once

#include "tests/platform/registry_directory.h"
#include "tests/support/temp_dir.h"

#include <mevoaudec/com_ptr.h>
#include <mevoaudec/indexer.h>

#include <string>

namespace mevo::test {

// Register this module's indexer and the components module's media-file
// parser in the process, once each.
void RegisterIndexer();
void RegisterParser();

// A fresh registry, a temporary directory and one indexer.
class CIndexerHost : public RegistryDirectory {
protected:
    void SetUp() override;

    HRESULT SetFile(const std::string& path);
    HRESULT SetIndexFile(const std::string& path);
    // Polls until the pass is no longer busy; the last progress, or -1 when
    // it is still busy after a minute.
    LONG WaitForPass();
    // How the last pass ended, as the indexer's private interface says.
    HRESULT PassResult();
    // The details text, empty when there is none.
    std::string Details();

    CTempDir m_dir;
    ComPtr<IMevoAudioIndexer> m_indexer;
};

}  // namespace mevo::test
