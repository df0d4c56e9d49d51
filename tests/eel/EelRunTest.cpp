// The eel-run command-line tool, as scripts and other tests call it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <sys/wait.h>

namespace {

// out holds stdout and stderr merged; status stays -1 when the pipe cannot be opened or the tool
// does not exit normally.
struct Result {
    std::string out;
    int status = -1;
};

Result runTool(const std::string& args) {
    Result r;
    // 2>&1 sends the tool's error text into the pipe, so error tests compare it through out.
    const std::string command = std::string(EEL_RUN_PATH) + " " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    char buf[256];
    while (fgets(buf, sizeof buf, pipe)) r.out += buf;
    const int status = pclose(pipe);
    // Only a normal exit yields its code; a death by signal is reported as -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(EelRun, PrintsTheRequestedVariablesWithFullPrecision) {
    // -p never checks that a variable the script never set prints as 0, and 1/3 checks that 17
    // significant digits are printed.
    const Result r = runTool("-e 'a = 1/3; b = 2^10; s = strlen(\"abc\");' -p a -p b -p s -p never");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "a=0.33333333333333331\nb=1024\ns=3\nnever=0\n");
}

TEST(EelRun, ReportsACompileErrorWithItsLine) {
    const Result r = runTool("-e 'x = 1;\ny = nope(2);' -p y");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "error: 2: unknown function 'nope'\n");
}

TEST(EelRun, CompilesAFileAndRunsItRepeatedly) {
    const std::string path = std::string(VELK_BINARY_DIR) + "/eel_run_test_script.eel";
    {
        std::ofstream f(path);
        f << "function step() ( n += 1; );\nstep();\n";
    }
    // -n 5 runs the compiled file five times; n ends at 5 only because it keeps its value from one
    // run to the next.
    const Result r = runTool("'" + path + "' -n 5 -p n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "n=5\n");
    std::remove(path.c_str());
}

TEST(EelRun, TakesGeneratedCodeAndReportsNestingPastTheStack) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer stops at call stacks of 65,536 frames, which these sizes pass";
#endif
    const std::string path = std::string(VELK_BINARY_DIR) + "/eel_run_test_generated.eel";
    struct Case {
        std::string code;
        std::string out;
        int status;
    };
    // Builds one instance function holding a chain h0 = h1 = ... = h9999 = 0 of 10,000
    // assignments; clearing f.h9999 from 4 to 0 makes y equal 1.
    std::string chain = "function clear() instance(h0 h9999) ( h0";
    for (int i = 1; i < 10000; ++i) chain += " = h" + std::to_string(i);
    chain += " = 0; );\nf.h9999 = 4; f.clear(); y = f.h9999 + 1;\n";
    const std::string tooDeep = "y = 1;\nz = " + std::string(2000000, '(') + "1" + std::string(2000000, ')') + ";\n";
    for (const Case& c : {Case{chain, "y=1\n", 0}, Case{tooDeep, "error: 2: nesting too deep\n", 1}}) {
        {
            std::ofstream f(path);
            f << c.code;
        }
        const Result r = runTool("'" + path + "' -p y");
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
    }
    std::remove(path.c_str());
}

TEST(EelRun, RejectsBadUsage) {
    // Exit code 2 marks bad usage: no arguments at all, or a script file that does not exist.
    EXPECT_EQ(runTool("").status, 2);
    EXPECT_EQ(runTool("/no/such/file.eel").status, 2);
}

}  // namespace
