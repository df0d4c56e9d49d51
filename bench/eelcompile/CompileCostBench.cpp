// What compiling costs: per corpus effect (every section, as the plug-in compiles them) the compile
// time, the size of the lowered program and of its native code, and the peak memory the compile
// needs; then generated call graphs where every function calls four of the level below (depth 8 to
// 12) and a call graph of 10,000 functions against the same lines as flat code.
//
// Compile time is the fastest of a few compiles. Peak memory is the growth of the peak resident size
// over the size before the compile (the peak is reset first, freed heap given back), so it covers
// everything the compile touched, however briefly; each measurement runs in a child process.
//
// Run: eel_compile_bench [--no-corpus] [--graphs-only]
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "eel/Eel.h"
#include "eel/VmState.h"
#include "tests/eel/CorpusScripts.h"

namespace {

long statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0) return std::atol(line.c_str() + length + 1);
    return 0;
}

// Gives freed heap back and makes the current resident size the peak.
void resetPeak() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Cost {
    bool compiled = true;
    std::string error;
    double milliseconds = 0;
    std::size_t instructions = 0;   // of the lowered programs
    std::size_t nativeBytes = 0;
    double peakMegabytes = 0;
};

// Compiles the sections into one Vm; returns false with the error when one fails.
bool compileAll(eel::Vm& vm, const std::vector<std::string>& sections, Cost& cost, bool count) {
    for (const std::string& text : sections) {
        eel::Code* code = vm.compile(text, 0, eel::kCompileCommonFunctions);
        if (!code) {
            cost.compiled = false;
            cost.error = vm.lastError();
            return false;
        }
        if (count) {
            cost.instructions += code->program.code.size();
            cost.nativeBytes += code->native.size();
        }
    }
    return true;
}

Cost measureHere(const std::vector<std::string>& sections, const eel::FunctionTable* table, int repeats) {
    Cost cost;
    resetPeak();
    const long before = statusKilobytes("VmRSS:");
    {
        eel::Vm vm;
        if (table) vm.setFunctionTable(table);
        const auto start = std::chrono::steady_clock::now();
        const bool ok = compileAll(vm, sections, cost, true);
        cost.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        cost.peakMegabytes = static_cast<double>(statusKilobytes("VmHWM:") - before) / 1024.0;
        if (!ok) return cost;
    }
    for (int r = 1; r < repeats; ++r) {
        eel::Vm vm;
        if (table) vm.setFunctionTable(table);
        Cost ignored;
        const auto start = std::chrono::steady_clock::now();
        compileAll(vm, sections, ignored, false);
        cost.milliseconds = std::min(
            cost.milliseconds, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return cost;
}

// Each measurement runs in a child process of its own, so no compile's heap is left to the next.
Cost measure(const std::vector<std::string>& sections, const eel::FunctionTable* table, int repeats) {
    int channel[2];
    if (::pipe(channel) != 0) return measureHere(sections, table, repeats);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const Cost c = measureHere(sections, table, repeats);
        char error[200] = {};
        std::snprintf(error, sizeof error, "%s", c.error.c_str());
        const double numbers[] = {c.compiled ? 1.0 : 0.0, c.milliseconds, static_cast<double>(c.instructions),
                                  static_cast<double>(c.nativeBytes), c.peakMegabytes};
        if (::write(channel[1], numbers, sizeof numbers) != static_cast<ssize_t>(sizeof numbers) ||
            ::write(channel[1], error, sizeof error) != static_cast<ssize_t>(sizeof error))
            ::_exit(1);
        ::_exit(0);
    }
    ::close(channel[1]);
    Cost c;
    double numbers[5] = {};
    char error[200] = {};
    const bool read = child > 0 && ::read(channel[0], numbers, sizeof numbers) == static_cast<ssize_t>(sizeof numbers) &&
                      ::read(channel[0], error, sizeof error) == static_cast<ssize_t>(sizeof error);
    ::close(channel[0]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    if (!read) {
        c.compiled = false;
        c.error = "measurement failed";
        return c;
    }
    c.compiled = numbers[0] != 0.0;
    c.milliseconds = numbers[1];
    c.instructions = static_cast<std::size_t>(numbers[2]);
    c.nativeBytes = static_cast<std::size_t>(numbers[3]);
    c.peakMegabytes = numbers[4];
    c.error = error;
    return c;
}

void printRow(const std::string& name, std::size_t lines, const Cost& c) {
    if (!c.compiled) {
        std::printf("  %-58s %7zu  %s\n", name.c_str(), lines, c.error.c_str());
        return;
    }
    std::printf("  %-58s %7zu %10.2f %12zu %12zu %9.1f %8.2f\n", name.c_str(), lines, c.milliseconds, c.instructions,
                c.nativeBytes, c.peakMegabytes, lines ? static_cast<double>(c.instructions) / lines : 0.0);
}

void printHeader(const char* title) {
    std::printf("\n%s\n  %-58s %7s %10s %12s %12s %9s %8s\n", title, "script", "lines", "ms", "instructions",
                "native B", "peak MB", "insn/ln");
}

// Levels 0..depth of width functions each; a function of level L > 0 calls four functions of level L-1
// (shared helpers: each is called from several places). The top level is called from the main code.
// As flat code, the same lines assign variables of the same names instead of defining functions.
std::string callGraph(int depth, int width, bool flat = false) {
    std::string s;
    auto name = [&s](int level, int k) { s.append("g").append(std::to_string(level)).append("_").append(std::to_string(k)); };
    for (int k = 0; k < width; ++k) {
        s.append(flat ? "" : "function ");
        name(0, k);
        s.append(flat ? " = ( x * 0.5 + " : "(x) ( x * 0.5 + ").append(std::to_string(k)).append("; );\n");
    }
    for (int level = 1; level <= depth; ++level) {
        for (int k = 0; k < width; ++k) {
            s.append(flat ? "" : "function ");
            name(level, k);
            s.append(flat ? " = (" : "(x) (");
            for (int c = 0; c < 4; ++c) {
                s.append(c ? " + " : " ");
                name(level - 1, (k + c * 7) % width);
                s.append(flat ? " * (x + " : "(x + ").append(std::to_string(c)).append(")");
            }
            s.append("; );\n");
        }
    }
    for (int k = 0; k < width; ++k) {
        s.append("y += ");
        name(depth, k);
        s.append(flat ? " * (" : "(").append(std::to_string(k)).append(");\n");
    }
    return s;
}

std::size_t lineCount(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

}  // namespace

int main(int argc, char** argv) {
    bool corpus = true;
    const char* only = nullptr;   // --only TEXT: just the corpus scripts whose path holds TEXT, measured in
                                  // this process (so that profilers see the compile)
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-corpus") == 0 || std::strcmp(argv[i], "--graphs-only") == 0) corpus = false;
        if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) only = argv[++i];
    }

    if (!only) printHeader("Call graphs: each function calls four of the level below");
    for (int depth = 8; depth <= 12 && !only; ++depth) {
        const std::string text = callGraph(depth, 1);
        std::string label = "depth ";
        label.append(std::to_string(depth)).append(", one function per level");
        printRow(label, lineCount(text), measure({text}, nullptr, 3));
    }
    if (!only) {
        const std::string graph = callGraph(9, 1000);
        printRow("depth 9, 1,000 functions per level", lineCount(graph), measure({graph}, nullptr, 3));
        const std::string flat = callGraph(9, 1000, true);
        printRow("the same lines as flat code (variables for functions)", lineCount(flat), measure({flat}, nullptr, 3));
    }

    if (!corpus) return 0;
    const auto scripts = eeltest::loadCorpus(std::string(VELK_SHARED_DIR) + "/corpus");
    if (scripts.empty()) {
        std::printf("\nno corpus at %s\n", VELK_SHARED_DIR);
        return 0;
    }
    printHeader("Corpus effects (all sections in one Vm)");
    std::vector<const eeltest::CorpusScript*> order;
    for (const auto& s : scripts) order.push_back(&s);
    std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->lines > b->lines; });
    double totalMs = 0;
    std::size_t totalInstructions = 0, totalLines = 0;
    for (const auto* script : order) {
        if (only && script->path.find(only) == std::string::npos) continue;
        std::vector<std::string> sections;
        for (const auto& section : script->sections) sections.push_back(section.code);
        const Cost c = only ? measureHere(sections, &eeltest::jsfxStandIns(), 1)
                            : measure(sections, &eeltest::jsfxStandIns(), 3);
        std::string name = script->path;
        if (const auto cut = name.find("/corpus/"); cut != std::string::npos) name = name.substr(cut + 8);
        if (name.size() > 58) name = std::string("...").append(name.substr(name.size() - 55));
        printRow(name, script->lines, c);
        if (c.compiled) {
            totalMs += c.milliseconds;
            totalInstructions += c.instructions;
            totalLines += script->lines;
        }
    }
    std::printf("  total: %zu lines, %.1f ms, %zu instructions (%.2f per line)\n", totalLines, totalMs,
                totalInstructions, totalLines ? static_cast<double>(totalInstructions) / totalLines : 0.0);
    return 0;
}
