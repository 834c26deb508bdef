// A storage provider for the tests, built as a shared library for both
// targets and written against orvek/provider.h only. It keeps its streams in
// memory for as long as it stays loaded, so that a file written through it
// can be read back after the close; each optional interface of its streams
// can be switched off; every call it receives is recorded as a line of text.
//
// Tests reach its state through TestProviderControl(), which the library
// exports beside DllGetClassObject and DllCanUnloadNow.
#ifndef ORVEK_TESTS_PROVIDER_TEST_PROVIDER_H
#define ORVEK_TESTS_PROVIDER_TEST_PROVIDER_H

#include <cstddef>
#include <cstdint>

#include "orvek/provider.h"

// The class of the provider's storage, and the ProgID the tests register.
inline constexpr CLSID CLSID_OrvekTestProvider = {0x5E1D7A10, 0x4C2B, 0x4B7E,
                                                   {0x9A, 0x31, 0x0D, 0x6F, 0x52, 0x8E, 0x11, 0xC4}};
#define ORVEK_TEST_PROVIDER_CLSID "{5E1D7A10-4C2B-4B7E-9A31-0D6F528E11C4}"
#define ORVEK_TEST_PROVIDER_PROGID "Orvek.TestProvider.1"

// The interfaces a stream answers besides IStream; all by default.
enum TestProviderFeature : uint32_t {
    kTestFileInfo = 1u << 0,
    kTestRestorePoints = 1u << 1,
    kTestOptions = 1u << 2,
    kTestMetadata = 1u << 3,
    kTestSeek = 1u << 4,
    kTestCommentAttributes = 1u << 5,
    kTestSynchronizeEvent = 1u << 6,
    kTestAllFeatures = (1u << 7) - 1,
};

// What ILoggingFileInfo reports at open.
struct TestProviderFileInfo {
    BYTE applicationId, applicationMajor, applicationMinor, applicationBuild;
    DWORD objectCount;
    SYSTEMTIME measurementStartTime;
    SYSTEMTIME lastObjectTime;
};

class ITestProviderControl {
public:
    // Forgets streams, options, metadata, restore points and the record of
    // calls; every feature on; the answers back to their defaults.
    virtual void Reset() = 0;
    virtual void SetFeatures(uint32_t features) = 0;
    // Which build of the provider this is (copies in other folders differ).
    virtual uint32_t Identity() = 0;
    // What DllCanUnloadNow returns; by default S_OK once no object is alive.
    virtual void SetCanUnloadNowAnswer(HRESULT answer) = 0;
    virtual void SetFileInfo(const TestProviderFileInfo& info) = 0;
    // The result of every option call; anything but S_OK leaves the values
    // untouched.
    virtual void SetOptionResult(HRESULT result) = 0;
    // The next set of an option of this name (any section) fails with
    // E_FAIL and stores nothing; the sets after it work again.
    virtual void RefuseOptionOnce(const WCHAR* name) = 0;
    // What GetObjectsRead delivers; all bits set (the default) delivers none.
    virtual void SetObjectsRead(DWORD count) = 0;
    // Whether GetAttributeNames hands its array by reference (VT_BYREF).
    virtual void SetNamesByReference(bool byReference) = 0;
    // Whether the time getters put a time object of the provider's own into
    // the caller's variable (and report success) instead of filling the
    // caller's object. Calls on that object are recorded as "OwnTime.<op>".
    virtual void SetTimeVariableReplaced(bool replaced) = 0;

    virtual size_t CallCount() = 0;
    // "Operation(arguments)"; texts in ASCII, a null BSTR as <null>.
    virtual const char* Call(size_t index) = 0;
    virtual void ClearCalls() = 0;

    // The bytes of a stream; false when there is no stream of that name.
    virtual bool StreamSize(const WCHAR* name, size_t* size) = 0;
    virtual bool StreamBytes(const WCHAR* name, void* buffer, size_t size) = 0;
    // Puts bytes into a stream of that name, replacing it.
    virtual void PutStream(const WCHAR* name, const void* bytes, size_t size) = 0;

    // The consumer the last SetConsumer handed over (borrowed), or null.
    virtual ILoggingConsumer* Consumer() = 0;
    // The event handle that SetEventHandle stored.
    virtual HANDLE EventHandle() = 0;
    // Provider objects (storages, streams, factories) still alive.
    virtual long LiveObjects() = 0;
};

#if defined(_WIN32)
#define ORVEK_TEST_PROVIDER_EXPORT __declspec(dllexport)
#else
#define ORVEK_TEST_PROVIDER_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
typedef ITestProviderControl*(__cdecl* TestProviderControlFunction)();
}

#endif
