// The Host as a whole: construction and destruction with loads in flight, the 50 ms timer with its
// invalid-samples warning, the status line, the search folders and the shared image keeper.

#include "HostTestSupport.h"

#include "jsfx/GfxState.h"
#include "lice/ImageLoader.h"
#include "plugin/JuceImageLoader.h"

#include <cstdlib>

namespace host_test {
namespace {

using EffectHostLifetimeTest = HostTest;

TEST_F(EffectHostLifetimeTest, EffectsOfAHostLoadPngImagesAndDrawInstalledSubstitutesOfTheirFonts)
{
    ScratchFolder folder;
    juce::Image picture(juce::Image::ARGB, 5, 3, true);
    picture.setPixelAt(1, 1, juce::Colours::red);
    juce::MemoryOutputStream png;
    ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(picture, png));
    folder.write("art/picture.png", std::string(static_cast<const char*>(png.getData()), png.getDataSize()));

    WatchedHost host;
    EXPECT_EQ(lice::firstImageLoader()->load, &velk::juceImageLoader);
    const std::string script = "desc:pictures\n@init\nr = gfx_loadimg(3, \"art/picture.png\"); gfx_getimgdim(3, w, h);"
                               "f = gfx_setfont(1, \"Verdana\", 12);\n@gfx\ngfx_blit(3, 1, 0);\n";
    ASSERT_TRUE(host.load(requestFor(script, (folder.path() / "effect.jsfx").string())));
    jsfx::Instance& effect = *host->uiEffect;
    const std::pair<const char*, double> expected[] = {{"r", 3}, {"w", 5}, {"h", 3}, {"f", 1}};
    for (const auto& [name, value] : expected)
        EXPECT_EQ(*effect.vm().findVariable(name), value) << name;
    EXPECT_EQ(effect.gfxState()->fonts[0].actualFace, "Liberation Sans");
    EXPECT_EQ(effect.gfxState()->images[3].bitmap()->row(1)[1], lice::makePixel(255, 0, 0));
}

TEST_F(EffectHostLifetimeTest, EffectsLoadingWithTextWhileTheShownOneDrawsTextShareFontsSafely)
{
    // The compile thread makes fonts and measures characters in @init while the message thread draws
    // characters in the shown effect's frames, in the same faces; each round asks for glyphs not yet used.
    auto script = [](int round) {
        const std::string base = std::to_string(0x100 + round * 160);
        return "desc:text\n@init\ngfx_setfont(1, \"Arial\", 12); gfx_dest = -1; c = " + base +
               "; loop(80, gfx_measurechar(c, w, h); c += 1);\n"
               "@gfx\ngfx_setfont(1, \"Arial\", 12); gfx_x = 0; gfx_y = 2; c = " + base +
               " + 80 + frame % 80; loop(8, gfx_drawchar(c); c += 1); frame += 8;\n";
    };
    WatchedHost host;
    ASSERT_TRUE(host.load(requestFor(script(0))));
    jsfx::GfxFrameInput input;
    input.width = 160;
    input.height = 40;
    input.scale = 1.0;
    for (int round = 1; round <= 8; ++round) {
        jsfx::Instance* shown = host->uiEffect;
        const auto loads = host.shown.size();
        host->submit(requestFor(script(round)));
        const bool loaded = pumpUntil([&] {
            if (host.shown.size() > loads)
                return true;
            std::int32_t width = 0, height = 0, span = 0;
            shown->runGfxFrame(input, width, height, span);
            return false;
        });
        ASSERT_TRUE(loaded);
    }
}

TEST_F(EffectHostLifetimeTest, StatusLineShowsTheWarningOnlyBesideANonErrorStatus)
{
    WatchedHost host;
    EXPECT_EQ(host->statusLineText(), "Load a JSFX effect");
    useEnglish(false);
    EXPECT_EQ(host->statusLineText(), "Carga un efecto JSFX");

    host->status = "Loaded: x";
    host->warning = "w";
    EXPECT_EQ(host->statusLineText(), juce::String::fromUTF8("Loaded: x \xc2\xb7 w"));
    host->errorFlag = true;
    EXPECT_EQ(host->statusLineText(), "Loaded: x");
}

TEST_F(EffectHostLifetimeTest, TimerWarnsAboutInvalidSamplesUntilTheNextLoad)
{
    WatchedHost host;
    ASSERT_TRUE(host.load(requestFor("desc:nan\n@sample\nspl0 = 1e39;\n")));
    runBlock(*host, 2, 100);
    ASSERT_TRUE(pumpUntil([&] { return host->warning.isNotEmpty(); }));
    EXPECT_EQ(host->statusLineText(),
              juce::String::fromUTF8("Loaded: nan \xc2\xb7 The effect produced 100 invalid samples (replaced with 0)"));

    useEnglish(false);
    runBlock(*host, 2, 20);
    ASSERT_TRUE(pumpUntil([&] { return host->warning.contains("120"); }));
    EXPECT_EQ(host->warning, juce::String::fromUTF8("El efecto dio 120 muestras no v\xc3\xa1lidas (cambiadas por 0)"));

    // A failed load keeps the warning but the status line does not show it beside the error.
    EXPECT_FALSE(host.load(requestFor("desc:bad\n@sample\nspl0 = ;\n")));
    EXPECT_TRUE(host->warning.isNotEmpty());
    EXPECT_EQ(host->statusLineText(), host->status);

    ASSERT_TRUE(host.load(requestFor(constantScript("0", "clean"))));
    EXPECT_TRUE(host->warning.isEmpty());
    EXPECT_EQ(host->invalidSamples.load(), 0);
    pumpFor(120);
    EXPECT_TRUE(host->warning.isEmpty()) << "no count, no warning";
}

TEST_F(EffectHostLifetimeTest, TimerDeletesRetiredEffectsOnlyOnceNothingNeedsThem)
{
    WatchedHost host;
    ASSERT_TRUE(host.load(requestFor(constantScript("0", "a"))));
    auto* a = host->uiEffect;
    runBlock(*host, 2, 8);
    ASSERT_TRUE(host.load(requestFor(constantScript("1", "b"))));
    auto* b = host->uiEffect;

    // A gfx frame in progress keeps the old effect.
    a->gfxFramesRunning().store(1);
    host->prepare(48000.0, 8, 2);  // adopts b, retires a
    pumpFor(150);
    EXPECT_EQ(host.deleted.count(a), 0u);
    a->gfxFramesRunning().store(0);
    ASSERT_TRUE(pumpUntil([&] { return host.deleted.count(a) == 1; }));

    // The shown effect stays, and so does one whose result is not applied yet. (A new effect may take
    // the address of a deleted one, so deletions are counted from here on.)
    auto unpublished = makeInstance(constantScript("2"));
    auto* c = unpublished.get();
    const auto deletionsOf = [&](jsfx::Instance* effect) { return host.deleted.count(effect); };
    const auto bBefore = deletionsOf(b);
    const auto cBefore = deletionsOf(c);
    host->retireLater(unpublished.release());
    host->retireLater(b);
    host->currentEffect = nullptr;  // b is now only retired and shown
    pumpFor(150);
    EXPECT_EQ(deletionsOf(b), bBefore);
    EXPECT_EQ(deletionsOf(c), cBefore);

    host.destroy();
    EXPECT_EQ(deletionsOf(b), bBefore + 1);
    EXPECT_EQ(deletionsOf(c), cBefore + 1);
    EXPECT_FALSE(host.deletedOffMessageThread);
}

TEST_F(EffectHostLifetimeTest, ResultArrivingAfterItsHostIsGoneDoesNothing)
{
    WatchedHost host;
    bool called = false;
    host->onScriptLoaded = [&] { called = true; };
    host->submit(requestFor(constantScript("1")));
    // Published and posted, not yet applied: the message loop has not run.
    while (host->nextEffect.load() == nullptr)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto* effect = host->nextEffect.load();

    host.destroy();
    EXPECT_EQ(host.deleted.count(effect), 1u);
    pumpFor(50);
    EXPECT_FALSE(called);
}

TEST_F(EffectHostLifetimeTest, DestructionWaitsForALoadInProgressAndDeletesItsEffect)
{
    WatchedHost host;
    host->submit(requestFor("desc:slow\n@init\nloop(3000, loop(1000, x += 1));\n"));
    while ([&] {
        const juce::ScopedLock guard(host->requestLock);
        return host->pendingRequest.has_value();
    }())
        std::this_thread::yield();
    // A request still waiting in the slot is dropped without a result.
    host->submit(requestFor(constantScript("1")));

    host.destroy();
    EXPECT_EQ(host.deleted.size(), 1u);
    EXPECT_FALSE(host.deletedOffMessageThread);
    pumpFor(50);
}

TEST_F(EffectHostLifetimeTest, HostsShareOneImageKeeperWhileAnyExists)
{
    std::weak_ptr<velk::NativeImageKeeper> first;
    {
        Host one;
        Host two;
        EXPECT_EQ(one.imageKeeper, two.imageKeeper);
        first = one.imageKeeper;
        EXPECT_EQ(first.lock()->image().getWidth(), 1);
        EXPECT_EQ(first.lock()->image().getPixelAt(0, 0), juce::Colour(0x00000000));
    }
    EXPECT_TRUE(first.expired());
    Host third;
    EXPECT_NE(third.imageKeeper, nullptr);
}

TEST_F(EffectHostLifetimeTest, SearchRootsStartWithReapersEffectFolders)
{
    ScratchFolder config;
    const char* previous = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = previous != nullptr ? previous : "";
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);

    const auto withoutFolder = defaultEffectRoots();
    std::filesystem::create_directories(config.path() / "REAPER" / "Effects");
    const auto withFolder = defaultEffectRoots();
    Host host;
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);

    EXPECT_EQ(std::count(withoutFolder.begin(), withoutFolder.end(), config.path() / "REAPER" / "Effects"), 0);
    ASSERT_FALSE(withFolder.empty());
    EXPECT_EQ(withFolder.front(), config.path() / "REAPER" / "Effects");
    EXPECT_EQ(host.searchRoots, withFolder);

    host.setSearchRoots({"/somewhere/else"});
    const juce::ScopedLock guard(host.requestLock);
    EXPECT_EQ(host.searchRoots, std::vector<std::filesystem::path>{"/somewhere/else"});
}

}  // namespace
}  // namespace host_test
