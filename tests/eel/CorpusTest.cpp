// Every section of the real third-party scripts compiles, in the order the plug-in compiles them.
#include <gtest/gtest.h>

#include "tests/eel/CorpusScripts.h"

namespace {

TEST(Corpus, EverySectionOfEveryScriptCompilesAndRuns) {
    const auto scripts = eeltest::loadCorpus(std::filesystem::path(VELK_SHARED_DIR) / "corpus");
    if (scripts.empty()) GTEST_SKIP() << "no corpus at " << VELK_SHARED_DIR;
    int sections = 0;
    for (const auto& script : scripts) {
        eel::Vm vm;
        vm.setFunctionTable(&eeltest::jsfxStandIns());
        for (const auto& section : script.sections) {
            eel::Code* code = vm.compile(section.code, 0, eel::kCompileCommonFunctions);
            EXPECT_NE(code, nullptr) << script.path << " @" << section.name << ": " << vm.lastError();
            if (section.name != "gfx") vm.execute(code);
            ++sections;
        }
    }
    // Requires more than 100 compiled sections, so a corpus that loads but parses into almost
    // nothing fails.
    EXPECT_GT(sections, 100);
}

}  // namespace
