// COM initialisation bookkeeping and class identifiers from text: the
// behaviour of ole32 that the library relies on, on both targets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/platform.h"
#include "support.h"
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "platform/hostile_files.h"
#include "platform/posix/com_registry.h"
#endif

namespace {

template <typename Body>
void OnFreshThread(Body body) {
    std::thread thread(body);
    thread.join();
}

TEST(CoInitializeEx, CountsPerThreadAndRefusesTheOtherModel) {
    OnFreshThread([] {
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
        CoUninitialize();
        CoUninitialize();
        // Fully undone: the next call starts again.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        CoUninitialize();
    });
    // Another thread's initialisation is not this one's.
    OnFreshThread([] {
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
    });
}

TEST(CLSIDFromString, ParsesTheRegistryForm) {
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromString(Wide(u"{571B8FF2-01F2-4051-8cb9-B978E6374725}").c_str(), &clsid), S_OK);
    const CLSID expected = {0x571B8FF2, 0x01F2, 0x4051, {0x8C, 0xB9, 0xB9, 0x78, 0xE6, 0x37, 0x47, 0x25}};
    EXPECT_TRUE(IsEqualGUID(clsid, expected));
}

TEST(CLSIDFromString, RefusesOtherForms) {
    const char16_t* const texts[] = {
        u"",
        u"{571B8FF2-01F2-4051-8CB9-B978E637472}",    // short
        u"{571B8FF2-01F2-4051-8CB9-B978E63747250}",  // long
        u"571B8FF2-01F2-4051-8CB9-B978E6374725",     // no braces
        u"{571B8FF2-01F2-4051-8CB9-B978E637472G}",   // not hexadecimal
        u"{571B8FF2+01F2-4051-8CB9-B978E6374725}",   // wrong separator
    };
    for (const char16_t* text : texts) {
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromString(Wide(text).c_str(), &clsid), CO_E_CLASSSTRING)
            << std::string(Wide(text).begin(), Wide(text).end());
    }
}

TEST(CLSIDFromProgID, UnregisteredProgIdFails) {
    OnFreshThread([] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        CLSID clsid{};
        EXPECT_TRUE(FAILED(CLSIDFromProgID(Wide(u"Orvek.NoSuchProvider.1").c_str(), &clsid)));
        CoUninitialize();
    });
}

#ifndef _WIN32
// The registry file of POSIX builds.
class RegistryFile : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = std::filesystem::temp_directory_path() /
                ("orvek-registry-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
        m_file = m_dir / "registry.ini";
        const char* old = std::getenv("ORVEK_COM_REGISTRY");
        m_hadOld = old != nullptr;
        if (m_hadOld) m_old = old;
        setenv("ORVEK_COM_REGISTRY", m_file.c_str(), 1);
    }
    void TearDown() override {
        if (m_hadOld)
            setenv("ORVEK_COM_REGISTRY", m_old.c_str(), 1);
        else
            unsetenv("ORVEK_COM_REGISTRY");
        std::filesystem::remove_all(m_dir);
    }
    void Write(const std::string& text) {
        { std::ofstream(m_file) << text; }
        WritableByOwnerOnly(m_file);
    }

    std::filesystem::path m_dir, m_file;
    bool m_hadOld = false;
    std::string m_old;
};

TEST_F(RegistryFile, ProgIdsCompareWithoutCaseValuesAreTrimmed) {
    Write("; test registry\n[progid]\n  Vendor.Provider.1 =  {571B8FF2-01F2-4051-8CB9-B978E6374725}  \n"
          "[CLSID]\n{571B8FF2-01F2-4051-8CB9-B978E6374725} = /nowhere/libprovider.so\n");
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(Wide(u"vendor.PROVIDER.1").c_str(), &clsid), S_OK);
    EXPECT_EQ(clsid.Data1, 0x571B8FF2u);
    EXPECT_EQ(CLSIDFromProgID(Wide(u"Vendor.Provider.2").c_str(), &clsid), CO_E_CLASSSTRING);
}

TEST_F(RegistryFile, CreationNeedsInitialisationAndARegisteredAbsoluteServer) {
    Write("[ProgID]\nA.B.1 = {00000000-0000-0000-0000-000000000001}\n[CLSID]\n"
          "{00000000-0000-0000-0000-000000000001} = relative/libprovider.so\n"
          "{00000000-0000-0000-0000-000000000002} = /nowhere/libprovider.so\n");
    OnFreshThread([] {
        const CLSID first = {1, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
        const CLSID second = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
        const CLSID third = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 3}};
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(CoCreateInstance(second, nullptr, CLSCTX_SERVER, IID_IStorage, &object), CO_E_NOTINITIALIZED);
        EXPECT_EQ(object, nullptr);
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        EXPECT_EQ(CoCreateInstance(first, nullptr, CLSCTX_SERVER, IID_IStorage, &object), REGDB_E_CLASSNOTREG);
        EXPECT_EQ(CoCreateInstance(second, nullptr, CLSCTX_SERVER, IID_IStorage, &object), CO_E_DLLNOTFOUND);
        EXPECT_EQ(CoCreateInstance(third, nullptr, CLSCTX_SERVER, IID_IStorage, &object), REGDB_E_CLASSNOTREG);
        EXPECT_EQ(object, nullptr);
        CoUninitialize();
    });
}

TEST_F(RegistryFile, TheFileIsNamedByTheEnvironment) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string oldConfig = config != nullptr ? config : "";
    std::string path;
    ASSERT_TRUE(orvek::platform::com_registry::RegistryFilePath(path));
    EXPECT_EQ(path, m_file.string());
    unsetenv("ORVEK_COM_REGISTRY");
    setenv("XDG_CONFIG_HOME", "/config/home", 1);
    ASSERT_TRUE(orvek::platform::com_registry::RegistryFilePath(path));
    EXPECT_EQ(path, "/config/home/orvek/registry.ini");
    unsetenv("XDG_CONFIG_HOME");
    if (const char* home = std::getenv("HOME")) {
        ASSERT_TRUE(orvek::platform::com_registry::RegistryFilePath(path));
        EXPECT_EQ(path, std::string(home) + "/.config/orvek/registry.ini");
    }
    if (config != nullptr) setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
}

// The registry names the code a host loads: only the user's own plain file
// of bounded size lists anything, and reading any other ends at once.
TEST_F(RegistryFile, OnlyTheUsersOwnPlainFilesOfBoundedSizeListAnything) {
    for (const auto& c : orvek::test::kPlacements) {
        SCOPED_TRACE(c.name);
        std::string reason;
        if (!orvek::test::Place(m_file, c.placement, "[ProgID]\nA.B.1 = {571B8FF2-01F2-4051-8CB9-B978E6374725}\n",
                                reason)) {
            ASSERT_FALSE(reason.empty()) << "could not place the file";
            std::cout << "[  SKIPPED ] " << c.name << ": " << reason << "\n";
            continue;
        }
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(Wide(u"A.B.1").c_str(), &clsid), c.read ? S_OK : CO_E_CLASSSTRING);
    }
}

// What registry_probe reports when run by the command line.
std::string ProbeReport(const std::string& command) {
    std::string report;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return report;
    char line[128];
    while (std::fgets(line, sizeof line, pipe) != nullptr) report += line;
    EXPECT_EQ(pclose(pipe), 0) << command;
    return report;
}

// A setuid host started by an ordinary user must not load what that user's
// environment names. The probe resolves a ProgID that only the registry file
// of ORVEK_COM_REGISTRY lists: as it is, it finds it; as a setuid copy owned
// by another user (which runs elevated: its effective user is not ours), it
// sees no registry at all.
TEST_F(RegistryFile, APrivilegedProcessReadsNoRegistryNamedByItsCaller) {
    Write("[ProgID]\nA.B.1 = {571B8FF2-01F2-4051-8CB9-B978E6374725}\n");
    // The elevated probe must be able to reach the file, or it would see
    // nothing whichever variable it read.
    ASSERT_EQ(chmod(m_dir.c_str(), 0755), 0);
    std::string program;
    ASSERT_TRUE(orvek::platform::ExecutablePath(program));
    const std::filesystem::path probe = std::filesystem::path(program).parent_path() / "registry_probe";
    const std::filesystem::path setuidProbe = m_dir / "registry_probe";
    std::filesystem::copy_file(probe, setuidProbe);

    EXPECT_EQ(ProbeReport("'" + probe.string() + "' A.B.1"), "elevated=0 resolved=1\n");
    if (chown(setuidProbe.c_str(), orvek::test::kOtherUser, orvek::test::kOtherUser) != 0)
        GTEST_SKIP() << "cannot give the probe to another user here (not root)";
    ASSERT_EQ(chmod(setuidProbe.c_str(), 04755), 0);
    const std::string report = ProbeReport("'" + setuidProbe.string() + "' A.B.1");
    if (report.rfind("elevated=0", 0) == 0) GTEST_SKIP() << "setuid programs do not run elevated here (nosuid)";
    EXPECT_EQ(report, "elevated=1 resolved=0\n");
}

TEST_F(RegistryFile, AMissingFileListsNothing) {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(Wide(u"A.B.1").c_str(), &clsid), CO_E_CLASSSTRING);
}
#endif

}  // namespace
