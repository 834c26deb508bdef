// orvek: looks into log files without a host program of one's own. Built on
// the library's exports and public headers only, like any other host.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <string>

#include "build_info.h"
#include "commands.h"
#include "errors.h"

namespace {

// Errors are one line: the first line of what went wrong.
int Fail(const std::string& message) {
    std::string line = message.substr(0, message.find('\n'));
    std::fprintf(stderr, "orvek: %s\n", line.c_str());
    return orvek::cli::kExitError;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"orvek: look into measurement log files", "orvek"};
    app.require_subcommand(1);
    // Paths such as /tmp/x.log are paths, also on Windows; subcommands made
    // after this inherit it.
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", "orvek " ORVEK_VERSION_TEXT "\nDEFLATE backend: " ORVEK_DEFLATE_TEXT);
    orvek::cli::Runner run;
    orvek::cli::AddInfo(app, run);
    orvek::cli::AddDump(app, run);
    orvek::cli::AddVerify(app, run);
    orvek::cli::AddRecompress(app, run);
    orvek::cli::AddRecover(app, run);
    orvek::cli::AddDemo(app, run);
    orvek::cli::AddImport(app, run);
    orvek::cli::AddExport(app, run);
    orvek::cli::AddCut(app, run);
    orvek::cli::AddMerge(app, run);
    if (argc > 1 && argv[1][0] != '-') {
        bool known = false;
        for (const CLI::App* command : app.get_subcommands([](CLI::App*) { return true; }))
            known = known || command->get_name() == argv[1];
        if (!known) return Fail(std::string("unknown command ") + argv[1] + " (orvek --help lists the commands)");
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::printf("%s", app.help().c_str());
        return orvek::cli::kExitOk;
    } catch (const CLI::CallForVersion& version) {
        std::printf("%s\n", version.what());
        return orvek::cli::kExitOk;
    } catch (const CLI::ParseError& error) {
        // Help of a subcommand comes as a ParseError with status 0.
        if (error.get_exit_code() == 0) return app.exit(error);
        return Fail(std::string(error.what()) + " (orvek --help lists the commands)");
    }
    try {
        return run ? run() : orvek::cli::kExitError;
    } catch (const orvek::cli::ToolError& error) {
        return Fail(error.what());
    } catch (const std::exception& error) {
        return Fail(std::string("unexpected failure: ") + error.what());
    }
}
