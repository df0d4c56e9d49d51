// jsfx: command-line access to the JSFX engine.
//   jsfx inspect FILE [--root DIR]...   load, merge and print the merged script as JSON
//   jsfx render FILE ...                 run the effect over a WAV or a test signal
//   jsfx gfx FILE --out OUT.png ...      run @gfx frames without a window and write the last one

#include "tools/HelpOption.h"
#include "tools/jsfx/GfxCommand.h"
#include "tools/jsfx/InspectCommand.h"
#include "tools/jsfx/RenderCommand.h"

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct Subcommand {
    const char* name;
    int (*run)(const std::vector<std::string>& arguments);
    const char* usage;
};

const Subcommand kSubcommands[] = {
    {"inspect", velk::tools::runInspect, "inspect FILE [--root DIR]..."},
    {"render", velk::tools::runRender,
     "render FILE --in IN.wav|--signal noise|sine --out OUT.wav [--root DIR]... [--data DIR]... [--rate R] "
     "[--block N] [--slider N=V]... [--seconds S]"},
    {"gfx", velk::tools::runGfx,
     "gfx FILE --out OUT.png [--root DIR]... [--data DIR]... [--size WxH] [--scale S] [--frames N] [--seconds S] "
     "[--slider N=V]... [--mouse X,Y,CAP@FRAME]... [--key CODE@FRAME]... [--drop FILE@FRAME]..."},
};

void printUsage(std::ostream& out) {
    out << "usage:\n";
    for (const Subcommand& subcommand : kSubcommands)
        out << "  jsfx " << subcommand.usage << "\n";
    out << "  jsfx SUBCOMMAND --help\n";
}

int usageError() {
    printUsage(std::cerr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usageError();
    if (velk::tools::isHelpOption(argv[1])) {
        printUsage(std::cout);
        return 0;
    }
    const std::vector<std::string> arguments(argv + 2, argv + argc);
    for (const Subcommand& subcommand : kSubcommands)
        if (std::strcmp(argv[1], subcommand.name) == 0)
            return subcommand.run(arguments);
    std::cerr << "jsfx: unknown subcommand " << argv[1] << "\n";
    return usageError();
}
