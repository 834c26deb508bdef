// What the provider tests share: the test provider loaded beside the test
// program with its control, the bar-form strings, and the registration of
// its ProgID (the registry file on POSIX, HKEY_CLASSES_ROOT of the tests'
// own wine prefix on Windows).
#ifndef ORVEK_TESTS_EXT_PROVIDER_SUPPORT_H
#define ORVEK_TESTS_EXT_PROVIDER_SUPPORT_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kt_file.h"
#include "fakes/temp_files.h"
#include "platform/platform.h"
#include "provider/test_provider.h"

namespace orvek::test {

// The provider's file name on this platform.
WideText ProviderFileName(const char* stem = "orvek_test_provider");
// "{class id}|file" for a provider file beside the test program.
WideText BarForm(const char* stem = "orvek_test_provider");
// The folder of the test program, with its separator.
WideText ProgramFolder();

// A provider library loaded by the test itself, and its control.
class LoadedProvider {
public:
    explicit LoadedProvider(const WideText& path);
    ~LoadedProvider();
    LoadedProvider(const LoadedProvider&) = delete;
    LoadedProvider& operator=(const LoadedProvider&) = delete;

    ITestProviderControl* Control() const { return m_control; }
    HMODULE Module() const { return m_module; }
    // An address inside the library, the way the library names its module.
    const void* Address() const { return reinterpret_cast<const void*>(m_controlFunction); }

private:
    HMODULE m_module = nullptr;
    TestProviderControlFunction m_controlFunction = nullptr;
    ITestProviderControl* m_control = nullptr;
};

// A file object opened through the library's core (not the shared library),
// for the cases that need a module other than this program or COM
// bookkeeping of this program. Null when the open fails.
YKTFile* OpenCore(const WideText& name, const WideText& provider, DWORD access, const void* module = nullptr);

// The provider's calls recorded so far, and whether one of them is call.
std::vector<std::string> Calls(ITestProviderControl* control);
bool Called(ITestProviderControl* control, const std::string& call);
size_t CountOf(ITestProviderControl* control, const std::string& call);

// Registers the provider beside the test program under its ProgID for the
// lifetime of the object.
class RegisteredProgId {
public:
    RegisteredProgId();
    ~RegisteredProgId();
    RegisteredProgId(const RegisteredProgId&) = delete;
    RegisteredProgId& operator=(const RegisteredProgId&) = delete;
    bool Ok() const { return m_ok; }

private:
    bool m_ok = false;
#ifndef _WIN32
    TempDir m_folder;
    std::string m_previous;
    bool m_hadPrevious = false;
#endif
};

// Every test starts with a fresh provider state and the library loaded.
class ProviderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    ITestProviderControl* Control() const { return s_provider->Control(); }
    // The whole stream of a name, empty when there is none.
    std::vector<uint8_t> StreamOf(const WideText& name) const;

    static LoadedProvider* s_provider;
};

}  // namespace orvek::test

#endif
