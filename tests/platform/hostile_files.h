// Configuration files as a hostile machine offers them on POSIX: things that
// are not plain files (a read would hang or never end), files too large to
// be settings, and files that another user placed or could change. The
// readers of the settings and registry files must treat all of them as
// absent, and still read the plain file, a link to it and a file of exactly
// the largest size.
#ifndef ORVEK_TESTS_PLATFORM_HOSTILE_FILES_H
#define ORVEK_TESTS_PLATFORM_HOSTILE_FILES_H

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/posix/config_file.h"

namespace orvek::test {

enum class Placement {
    Plain,
    LinkToPlain,
    ExactlyTheLargest,
    Fifo,
    LinkToDevZero,
    OneByteTooLarge,
    OtherOwner,
    GroupWritable,
    OthersWritable,
};

struct PlacementCase {
    Placement placement;
    const char* name;
    bool read;  // whether a reader takes what the file says
};

inline constexpr PlacementCase kPlacements[] = {
    {Placement::Plain, "a plain file of the user's own", true},
    {Placement::LinkToPlain, "a link to such a file", true},
    {Placement::ExactlyTheLargest, "a file of exactly the largest size", true},
    {Placement::Fifo, "a FIFO", false},
    {Placement::LinkToDevZero, "a link to /dev/zero", false},
    {Placement::OneByteTooLarge, "a file one byte over the largest size", false},
    {Placement::OtherOwner, "a file of another user", false},
    {Placement::GroupWritable, "a file its group may write", false},
    {Placement::OthersWritable, "a file anybody may write", false},
};

// The user that owns the other user's files: nobody.
inline constexpr uid_t kOtherUser = 65534;

// Places a file at path that holds contents (the sizes are reached with a
// comment line behind them, which both readers skip), as placement says.
// False, with the reason, when this machine cannot make it: only root can
// give a file to another user.
inline bool Place(const std::filesystem::path& path, Placement placement, const std::string& contents,
                  std::string& reason) {
    namespace fs = std::filesystem;
    fs::create_directories(path.parent_path());
    fs::remove(path);
    const auto write = [](const fs::path& to, const std::string& text, mode_t mode) {
        { std::ofstream(to, std::ios::binary | std::ios::trunc) << text; }
        return chmod(to.c_str(), mode) == 0;
    };
    const auto padded = [&](size_t size) {
        std::string text = contents + "\n;";
        text.resize(size, 'x');
        return text;
    };
    reason.clear();
    switch (placement) {
        case Placement::Plain:
            return write(path, contents, 0644);
        case Placement::LinkToPlain: {
            const fs::path target = path.string() + ".target";
            return write(target, contents, 0644) && symlink(target.c_str(), path.c_str()) == 0;
        }
        case Placement::ExactlyTheLargest:
            return write(path, padded(platform::kMaxConfigFileBytes), 0644);
        case Placement::Fifo:
            return mkfifo(path.c_str(), 0644) == 0;
        case Placement::LinkToDevZero:
            return symlink("/dev/zero", path.c_str()) == 0;
        case Placement::OneByteTooLarge:
            return write(path, padded(platform::kMaxConfigFileBytes + 1), 0644);
        case Placement::OtherOwner:
            if (!write(path, contents, 0644)) return false;
            if (chown(path.c_str(), kOtherUser, kOtherUser) != 0) {
                reason = "cannot give a file to another user here (not root)";
                return false;
            }
            return true;
        case Placement::GroupWritable:
            return write(path, contents, 0664);
        case Placement::OthersWritable:
            return write(path, contents, 0646);
    }
    return false;
}

}  // namespace orvek::test

#endif
#endif
