// The test provider's process-wide state: streams by name, options,
// metadata records, switches and the record of calls. Shared by its storage,
// streams and control; guarded by one lock since a host may call from
// several threads.
#ifndef ORVEK_TESTS_PROVIDER_PROVIDER_STATE_H
#define ORVEK_TESTS_PROVIDER_PROVIDER_STATE_H

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "test_provider.h"

namespace test_provider {

using Text = std::basic_string<WCHAR>;
using Bytes = std::vector<uint8_t>;

struct MetadataRecord {
    Bytes bytes;
    DWORD kind;
};

struct State {
    ~State() {
        for (auto& entry : options) VariantClear(&entry.second);
    }
    std::recursive_mutex lock;
    std::map<Text, std::shared_ptr<Bytes>> streams;
    // Options by (section, name); every kind is kept as a VARIANT.
    std::map<std::pair<Text, Text>, VARIANT> options;
    std::vector<MetadataRecord> metadata;
    DWORD restorePoints = 0;
    uint32_t features = kTestAllFeatures;
    HRESULT canUnloadNowAnswer = S_OK;
    bool canUnloadNowForced = false;
    TestProviderFileInfo fileInfo{};
    HRESULT optionResult = S_OK;
    Text refusedOption;  // empty: none
    DWORD objectsRead = 0xFFFFFFFFu;
    bool namesByReference = false;
    bool timeVariableReplaced = false;
    SAFEARRAY* namesSlot = nullptr;  // what a by-reference names variant points at
    ILoggingConsumer* consumer = nullptr;  // one reference, held for the tests
    HANDLE eventHandle = nullptr;
    std::vector<std::string> calls;
    std::atomic<long> liveObjects{0};
    std::atomic<long> serverLocks{0};
};

State& TheState();

// Records one call: "Name(arguments)".
void Record(const std::string& call);
// A wide text as ASCII for the record (others as '?'); <null> for null.
std::string Ascii(const WCHAR* text);
bool Enabled(TestProviderFeature feature);
void ClearOptions();

// A stream over the named bytes; created with one reference.
IStream* NewStream(std::shared_ptr<Bytes> bytes);

}  // namespace test_provider

#endif
