// The notification and provider option exports on handles without a
// provider: every one refuses, before and after the handle check.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "fakes/temp_files.h"
#include "orvek/orvek.h"

namespace {

using orvek::test::TempDir;

// Builds the table of calls for both tests. The output variables are static because the calls run
// after this function has returned, and because lambdas can use statics without capturing them.
std::vector<std::pair<const char*, std::function<BOOL(HANDLE)>>> ProviderExports() {
    static int number = 0;
    static char text[16];
    static VARIANT variant;
    // Runs each time the table is built, so the exports are handed a VARIANT that is properly
    // empty.
    VariantInit(&variant);
    return {
        {"KTSetNotificationEvent", [](HANDLE h) { return KTSetNotificationEvent(h, nullptr); }},
        {"KTGetProviderOptionInt", [](HANDLE h) { return KTGetProviderOptionInt(h, "s", "n", &number); }},
        {"KTGetProviderOptionStr", [](HANDLE h) { return KTGetProviderOptionStr(h, "s", "n", text, sizeof text); }},
        {"KTGetProviderOptionVar", [](HANDLE h) { return KTGetProviderOptionVar(h, "s", "n", &variant); }},
        {"KTSetProviderOptionInt", [](HANDLE h) { return KTSetProviderOptionInt(h, "s", "n", 1); }},
        {"KTSetProviderOptionStr", [](HANDLE h) { return KTSetProviderOptionStr(h, "s", "n", "v"); }},
        {"KTSetProviderOptionVar", [](HANDLE h) { return KTSetProviderOptionVar(h, "s", "n", &variant); }},
    };
}

TEST(ProviderExports, RefuseInvalidHandles) {
    // Readable memory that is no file object, so a handle check may look at it without a fault and
    // must refuse it for what it holds.
    alignas(16) static uint8_t foreign[512] = {};
    for (HANDLE handle : {HANDLE(nullptr), INVALID_HANDLE_VALUE, HANDLE(foreign)})
        for (const auto& [name, call] : ProviderExports()) EXPECT_EQ(call(handle), 0) << name;
}

TEST(ProviderExports, RefuseOnPlainFilesInEveryMode) {
    TempDir folder;
    const std::string path = folder.Narrow("plain.log");
    HANDLE writer = KTCreateFile(path.c_str(), KT_ACCESS_WRITE);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    // The handle is valid here, so the refusal comes from the missing provider and not from the
    // handle check.
    for (const auto& [name, call] : ProviderExports()) EXPECT_EQ(call(writer), 0) << name;
    // The close must succeed, as the loop below opens the finished file for reading and for
    // update.
    ASSERT_TRUE(KTCloseHandle(writer));
    for (DWORD access : {KT_ACCESS_READ, KT_ACCESS_UPDATE}) {
        HANDLE file = KTCreateFile(path.c_str(), access);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        for (const auto& [name, call] : ProviderExports()) EXPECT_EQ(call(file), 0) << name;
        KTCloseHandle(file);
    }
}

}  // namespace
