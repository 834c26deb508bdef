// The folder in which the bar form looks for a provider library when the
// host's own folder has none: this library's, as it was when the library was
// loaded. A host that loads liborvek.so by a relative name and then changes
// its working folder must not load a provider planted in the new folder.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "fakes/temp_files.h"
#include "platform/platform.h"

namespace orvek::test {
namespace {

namespace fs = std::filesystem;

constexpr char kProvider[] = "orvek_test_provider.so";

std::string Output(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) output += line;
    EXPECT_EQ(pclose(pipe), 0) << command;
    return output;
}

TEST(ProviderFolder, IsThisLibrarysFolderAsItWasLoadedWhateverTheWorkingFolderBecomes) {
    std::string program;
    ASSERT_TRUE(platform::ExecutablePath(program));
    const fs::path programs = fs::path(program).parent_path();
    TempDir temp;
    // The host alone in its folder; the library and a provider in another;
    // in the folder the host changes to, what the library's relative name
    // then means, and a provider of the same name beside it.
    const fs::path host = temp.Path("host/relative_load_host");
    fs::create_directories(host.parent_path());
    fs::copy_file(programs / "relative_load_host", host);
    for (const char* folder : {"library", "planted"}) {
        fs::create_directories(temp.Path(folder));
        fs::copy_file(programs / "liborvek.so", temp.Path(folder) / "liborvek.so");
        fs::copy_file(programs / kProvider, temp.Path(folder) / kProvider);
    }
    const std::string library = temp.Narrow("library"), planted = temp.Narrow("planted");
    std::ostringstream command, expected;
    for (const std::string& argument : {host.string(), library, planted, temp.Narrow("probe.log")})
        command << '\'' << argument << "' ";
    command << kProvider;
    expected << "opened=1\n" << library << "=1\n" << planted << "=0\n";
    EXPECT_EQ(Output(command.str()), expected.str());
}

}  // namespace
}  // namespace orvek::test
#endif
