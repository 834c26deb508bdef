// The inputs of the commands: folder trees with the paths of their files
// below the folder named, and every path or folder that cannot be read as a
// problem of its own while the rest is still taken.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "fakes/temp_files.h"
#include "inputs.h"

namespace orvek::cli {
namespace {

namespace fs = std::filesystem;

void Touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

TEST(Inputs, FoldersGiveTheirFilesWithPathsBelowThemAndBadPartsAreProblems) {
    test::TempDir dir;
    fs::path root = dir.Path("recordings");
    for (const char* name : {"a.log", "day1/run.log", "day2/run.LOG", "day2/notes.txt", "locked/x.log",
                             "day2/deep/locked/y.log", "day2/deep/z.log"})
        Touch(root / name);
    fs::create_directories(dir.Path("empty"));
    Touch(dir.Path("single.log"));

    // A folder that cannot be read, as one without access rights is (which
    // cannot be made here for every user that runs the tests).
    FolderReader read = [](const fs::path& folder, std::vector<fs::directory_entry>& entries, std::string& why) {
        if (folder.filename() == "locked") {
            why = "access denied";
            return false;
        }
        return ReadFolder(folder, entries, why);
    };
    Inputs inputs = FindInputs({root.string(), dir.Narrow("missing.log"), dir.Narrow("empty"), dir.Narrow("single.log")},
                               read);
    std::vector<std::string> relative;
    for (const InputFile& file : inputs.files) relative.push_back(file.relative);
    EXPECT_EQ(relative, (std::vector<std::string>{"a.log", "day1/run.log", "day2/deep/z.log", "day2/run.LOG",
                                                  "single.log"}));
    EXPECT_EQ(fs::path(inputs.files[1].path), root / "day1" / "run.log");
    ASSERT_EQ(inputs.problems.size(), 4u);
    EXPECT_NE(inputs.problems[0].message.find("locked: access denied"), std::string::npos);
    EXPECT_NE(inputs.problems[1].message.find("locked: access denied"), std::string::npos);
    EXPECT_EQ(inputs.problems[2].message, "cannot open " + dir.Narrow("missing.log") + ": no such file");
    EXPECT_EQ(inputs.problems[3].message, "no log files (*.log) in " + dir.Narrow("empty"));
}

}  // namespace
}  // namespace orvek::cli
