// eel-run: compiles a script file or -e 'code' in a fresh VM, runs it once and prints variables.
//
//   eel-run [-e CODE | FILE] [-p NAME]... [-n RUNS]
//
// Prints NAME=value (%.17g) for each -p NAME after the run, or the compile error ("error: N: text")
// with exit status 1. The script's host functions are the test host's (strings, slider(), spl(),
// time(), atomics), so it runs what the conformance cases run.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "eel/Eel.h"
#include "eel/ScriptHost.h"
#include "tools/HelpOption.h"

namespace {

constexpr const char* kUsage = "usage: eel-run [-e CODE | FILE] [-p NAME]... [-n RUNS]\n";

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string code;
    bool haveCode = false;
    std::vector<std::string> printNames;
    long runs = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (velk::tools::isHelpOption(arg)) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "-e" && i + 1 < argc) {
            code = argv[++i];
            haveCode = true;
        } else if (arg == "-p" && i + 1 < argc) {
            printNames.emplace_back(argv[++i]);
        } else if (arg == "-n" && i + 1 < argc) {
            runs = std::strtol(argv[++i], nullptr, 10);
        } else if (!arg.empty() && arg[0] != '-' && !haveCode) {
            std::ifstream in(arg, std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "error: cannot read %s\n", arg.c_str());
                return 2;
            }
            std::ostringstream text;
            text << in.rdbuf();
            code = text.str();
            haveCode = true;
        } else {
            return usage();
        }
    }
    if (!haveCode) return usage();

    eel::Vm vm;
    eel::ScriptHost host(vm);
    eel::Code* compiled = vm.compile(code, 0, eel::kCompileCommonFunctions);
    if (!compiled) {
        std::printf("error: %s\n", vm.lastError().c_str());
        return 1;
    }
    for (long r = 0; r < runs; ++r) vm.execute(compiled);
    for (const std::string& name : printNames) {
        const double* value = vm.findVariable(name);
        std::printf("%s=%.17g\n", name.c_str(), value ? *value : 0.0);
    }
    return 0;
}
