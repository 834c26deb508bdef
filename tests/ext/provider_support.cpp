/*
 * Loads the test provider library and keeps its state apart from test to test. ProviderTest holds
 * one LoadedProvider for a whole suite and resets its control before and after each test, checking
 * in between that no provider object is left alive. Tests open files with OpenCore and a BarForm
 * string, then look up the calls the control recorded. RegisteredProgId makes the provider's
 * ProgID resolvable while it exists, through registry keys on Windows and through a file named by
 * an environment variable elsewhere.
 */
#include "ext/provider_support.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace orvek::test {

WideText ProviderFileName(const char* stem) {
#ifdef _WIN32
    return Wide(stem) + Wide(".dll");
#else
    return Wide(stem) + Wide(".so");
#endif
}

WideText BarForm(const char* stem) { return Wide(ORVEK_TEST_PROVIDER_CLSID "|") + ProviderFileName(stem); }

WideText ProgramFolder() {
    platform::WideString path;
    EXPECT_TRUE(platform::ExecutablePathWide(path));
    // The + 1 keeps the separator: "/a/b/test" gives "/a/b/". With no separator, npos + 1 wraps to
    // 0 and the folder is empty.
    return path.substr(0, path.rfind(static_cast<WCHAR>(platform::kPathSeparator)) + 1);
}

LoadedProvider::LoadedProvider(const WideText& path) {
    m_module = LoadLibraryW(path.c_str());
    if (m_module == nullptr) {
        // A constructor cannot use the ASSERT macros, so the failure is recorded here and
        // m_control stays null for ProviderTest::SetUp to find.
        ADD_FAILURE() << "cannot load the test provider";
        return;
    }
    m_controlFunction = platform::LibraryFunction<TestProviderControlFunction>(m_module, "TestProviderControl");
    if (m_controlFunction != nullptr) m_control = m_controlFunction();
    if (m_control == nullptr) ADD_FAILURE() << "the test provider has no control";
}

LoadedProvider::~LoadedProvider() {
    // The control was obtained from this library, so its pointer must not be used after the
    // unload.
    if (m_module != nullptr) FreeLibrary(m_module);
}

// On success the caller takes over the reference added here, which a completed Close gives up. On
// failure it is dropped before returning null.
YKTFile* OpenCore(const WideText& name, const WideText& provider, DWORD access, const void* module) {
    auto* file = new YKTFile();
    file->AddRef();
    if (!file->Open(static_cast<HMODULE>(const_cast<void*>(module)), name.c_str(), access, provider.c_str(), nullptr,
                    nullptr)) {
        file->Release();
        return nullptr;
    }
    return file;
}

std::vector<std::string> Calls(ITestProviderControl* control) {
    std::vector<std::string> calls;
    for (size_t i = 0; i < control->CallCount(); ++i) calls.emplace_back(control->Call(i));
    return calls;
}

bool Called(ITestProviderControl* control, const std::string& call) { return CountOf(control, call) != 0; }

// Compares whole strings, so the arguments must match exactly as the provider wrote them.
size_t CountOf(ITestProviderControl* control, const std::string& call) {
    const auto calls = Calls(control);
    return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
}

#ifdef _WIN32
namespace {

bool SetDefaultValue(const WideText& key, const WCHAR* name, const WideText& value) {
    HKEY opened = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &opened, nullptr) !=
        ERROR_SUCCESS)
        return false;
    // A null name sets the key's default value. The size is in bytes and includes the terminating
    // zero: "Both" takes (4 + 1) * 2 = 10.
    const LONG set = RegSetValueExW(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                    static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(opened);
    return set == ERROR_SUCCESS;
}

}  // namespace

// wine resolves ProgIDs through HKEY_CLASSES_ROOT itself, not through the
// per-user classes; the tests' wine prefix is their own, so writing there
// touches nothing else.
RegisteredProgId::RegisteredProgId() {
    const WideText clsid = Wide(ORVEK_TEST_PROVIDER_CLSID);
    const WideText server = Wide("CLSID\\") + clsid + Wide("\\InprocServer32");
    // Stops at the first value that cannot be written. The object still exists then, so its
    // destructor removes whatever keys were made.
    m_ok = SetDefaultValue(Wide(ORVEK_TEST_PROVIDER_PROGID "\\CLSID"), nullptr, clsid) &&
           SetDefaultValue(server, nullptr, ProgramFolder() + ProviderFileName()) &&
           SetDefaultValue(server, L"ThreadingModel", Wide("Both"));
}

RegisteredProgId::~RegisteredProgId() {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, Wide(ORVEK_TEST_PROVIDER_PROGID).c_str());
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (Wide("CLSID\\") + Wide(ORVEK_TEST_PROVIDER_CLSID)).c_str());
}
#else
RegisteredProgId::RegisteredProgId() {
    if (const char* previous = std::getenv("ORVEK_COM_REGISTRY")) {
        m_hadPrevious = true;
        // Copied into a string, because a later setenv may invalidate the pointer getenv returned.
        m_previous = previous;
    }
    std::string folder;
    platform::ExecutablePath(folder);
    folder = folder.substr(0, folder.rfind('/') + 1);
    const auto file = m_folder.Path("registry.ini");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // variable points to it.
    std::ofstream(file) << "[ProgID]\n" ORVEK_TEST_PROVIDER_PROGID " = " ORVEK_TEST_PROVIDER_CLSID "\n[CLSID]\n"
                        << ORVEK_TEST_PROVIDER_CLSID " = " << folder << "orvek_test_provider.so\n";
    m_ok = setenv("ORVEK_COM_REGISTRY", file.c_str(), 1) == 0;
}

RegisteredProgId::~RegisteredProgId() {
    // A variable that was absent is removed again, not left behind as an empty one.
    if (m_hadPrevious)
        setenv("ORVEK_COM_REGISTRY", m_previous.c_str(), 1);
    else
        unsetenv("ORVEK_COM_REGISTRY");
}
#endif

LoadedProvider* ProviderTest::s_provider = nullptr;

void ProviderTest::SetUpTestSuite() { s_provider = new LoadedProvider(ProgramFolder() + ProviderFileName()); }

void ProviderTest::TearDownTestSuite() {
    delete s_provider;
    s_provider = nullptr;
}

void ProviderTest::SetUp() {
    ASSERT_NE(s_provider->Control(), nullptr);
    Control()->Reset();
}

void ProviderTest::TearDown() {
    // Must come before the Reset below. Derived fixtures have to release their files before
    // calling this method.
    EXPECT_EQ(Control()->LiveObjects(), 0) << "a provider object outlived its test";
    Control()->Reset();
}

std::vector<uint8_t> ProviderTest::StreamOf(const WideText& name) const {
    size_t size = 0;
    // The size is asked for first so that the buffer fits. An unknown name and an empty stream
    // both give an empty vector.
    if (!Control()->StreamSize(name.c_str(), &size)) return {};
    std::vector<uint8_t> bytes(size);
    Control()->StreamBytes(name.c_str(), bytes.data(), size);
    return bytes;
}

}  // namespace orvek::test
