// Requests, the single pending slot with its sequence numbers, the compile thread, and what the message
// thread makes of each load result.

#include "HostTestSupport.h"

namespace host_test {
namespace {

// A script whose @init takes long enough that the tests can submit more requests while it loads.
std::string slowScript(const std::string& desc)
{
    return "desc:" + desc + "\n@init\nloop(2000, loop(1000, x += 1));\n@sample\nspl0 = 1;\n";
}

class EffectHostRequestTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        // The fixture's callback wraps the one already installed, captured by copy and called
        // first, and then records each applied status in order, along with whether a restore
        // snapshot was still held at that moment.
        host->onScriptLoaded = [this, recordShown = host->onScriptLoaded] {
            recordShown();
            applied.push_back(host->status);
            restoreHeldAtApply.push_back(host->pendingRestore.has_value());
        };
    }

    // Submits the request and returns once the compile thread has taken it out of the slot, with
    // requestLock held by the caller's guard: the load cannot be handed over before that guard ends.
    void submitAndHoldWhileItLoads(HostRequest request, std::unique_ptr<juce::ScopedLock>& guard)
    {
        host->submit(std::move(request));
        // The loop retries until the slot is empty while the lock is held. That proves the compile
        // thread has taken the request, and since the guard stays alive, the compile thread cannot
        // hand the result over yet. Releasing the guard and yielding between tries is needed,
        // because the compile thread must take the same lock to empty the slot.
        for (;;) {
            guard = std::make_unique<juce::ScopedLock>(host->requestLock);
            if (!host->pendingRequest.has_value())
                return;
            guard.reset();
            std::this_thread::yield();
        }
    }

    WatchedHost host;
    std::vector<juce::String> applied;
    std::vector<bool> restoreHeldAtApply;
};

TEST_F(EffectHostRequestTest, SubmitNumbersRequestsAndKeepsOnlyTheLastWaitingOne)
{
    {
        // While the lock is held, both submits land in the one slot. The second replaces the first
        // and takes sequence 2, so only "second" is ever loaded and applied.
        const juce::ScopedLock guard(host->requestLock);  // the compile thread cannot take anything
        host->submit(requestFor(constantScript("1", "first")));
        EXPECT_EQ(host->pendingRequest->sequence, 1);
        host->submit(requestFor(constantScript("1", "second")));
        EXPECT_EQ(host->pendingRequest->sequence, 2);
        EXPECT_EQ(host->pendingRequest->bundle.text, constantScript("1", "second"));
    }
    // waitForLoads covers the compile thread finishing; pumpFor then lets the message thread apply
    // the posted result.
    ASSERT_TRUE(host.waitForLoads(1));
    pumpFor(100);
    EXPECT_EQ(applied, std::vector<juce::String>{"Loaded: second"});
}

TEST_F(EffectHostRequestTest, RequestsDuringALoadLeaveOnlyTheLastOneToFollowIt)
{
    std::unique_ptr<juce::ScopedLock> guard;
    // "running" is already out of the slot, so the two later submits meet only each other: "last"
    // replaces "dropped". Once the guard ends, exactly two loads follow, "running" and then
    // "last".
    submitAndHoldWhileItLoads(requestFor(slowScript("running")), guard);
    host->submit(requestFor(constantScript("1", "dropped")));
    host->submit(requestFor(constantScript("1", "last")));
    guard.reset();

    ASSERT_TRUE(host.waitForLoads(2));
    pumpFor(100);
    EXPECT_EQ(applied, (std::vector<juce::String>{"Loaded: running", "Loaded: last"}));
}

TEST_F(EffectHostRequestTest, RestoreReplacedByAFileLoadIsReleasedByThatLoad)
{
    ScratchFolder folder;
    const auto file = folder.write("fx/Later.jsfx", constantScript("1", "later"));
    {
        const juce::ScopedLock guard(host->requestLock);
        // The snapshot request takes sequence 1 as the pending stamp. loadFile then replaces it in
        // the slot, so the snapshot never loads, yet applying the file's load still clears
        // pendingRestore.
        host->loadSnapshot({bundleOf(constantScript("1", "restored")), {}, {}}, "restored notice");
        EXPECT_EQ(host->pendingStamp, 1);
        host->loadFile(juce::File(file.string()));
    }
    ASSERT_TRUE(host.waitForLoads(1));
    pumpFor(100);
    EXPECT_EQ(applied, std::vector<juce::String>{"Loaded: later"});
    EXPECT_FALSE(host->pendingRestore.has_value());
}

TEST_F(EffectHostRequestTest, LoadSubmittedBeforeARestoreDoesNotReleaseIt)
{
    ScriptSnapshot snapshot {bundleOf(constantScript("2", "restored")), serializeBytesFromValues({3.0}), {0.5}};
    std::unique_ptr<juce::ScopedLock> guard;
    // "older" holds sequence 1 and is already loading, so the restore gets stamp 2. When older's
    // result is applied, the restore stays held (true); applying its own result releases it
    // (false), and the notice becomes the status.
    submitAndHoldWhileItLoads(requestFor(slowScript("older")), guard);
    host->loadSnapshot(snapshot, "The file changed on disk: using the saved copy");
    EXPECT_EQ(host->pendingStamp, 2);
    ASSERT_TRUE(host->pendingRestore.has_value());
    EXPECT_EQ(host->pendingRestore->bundle, snapshot.bundle);
    EXPECT_EQ(host->pendingRestore->serializeData, snapshot.serializeData);
    EXPECT_EQ(host->pendingRestore->sliderValues, snapshot.sliderValues);
    guard.reset();

    ASSERT_TRUE(host.waitForLoads(2));
    EXPECT_EQ(applied, (std::vector<juce::String>{"Loaded: older", "The file changed on disk: using the saved copy"}));
    EXPECT_EQ(restoreHeldAtApply, (std::vector<bool>{true, false}));
    EXPECT_TRUE(host->noticeFlag);
}

TEST_F(EffectHostRequestTest, FailedRestoreKeepsTheSnapshot)
{
    // The snapshot fails to compile, so errorFlag is set but pendingRestore survives. Because the
    // load failed, the notice is not shown.
    host->loadSnapshot({bundleOf("desc:broken\n@sample\nspl0 = ;\n"), {}, {}}, "notice");
    ASSERT_TRUE(pumpUntil([&] { return host->errorFlag; }));
    EXPECT_TRUE(host->pendingRestore.has_value());
    EXPECT_FALSE(host->noticeFlag);
}

TEST_F(EffectHostRequestTest, PreparationDuringALoadPreparesTheNewEffectAgainWithItsSavedState)
{
    // @init runs long enough (100 million additions) to still be running when prepare() comes, with
    // native code too.
    auto request = requestFor("desc:state\n@init\nv = 0;\nloop(100, loop(1000, loop(1000, x += 1)));\n"
                              "@serialize\nfile_var(0, v);\n@sample\nspl0 = v + srate;\n");
    // The saved 42 is read into v after @init sets v to 0. After prepare at 96000, each sample is
    // v + srate = 42 + 96000 = 96042. That output shows the new effect was prepared again with its
    // saved state rather than left at v = 0.
    request.serializeData = serializeBytesFromValues({42.0});
    std::unique_ptr<juce::ScopedLock> guard;
    submitAndHoldWhileItLoads(std::move(request), guard);
    guard.reset();
    // The sleep aims prepare() at the middle of the long @init loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // well inside the load's @init
    host->prepare(96000.0, 256, 2);

    ASSERT_TRUE(host.waitForLoads(1));
    const auto out = runBlock(*host, 2, 16);
    EXPECT_EQ(out[0][0], 96042.0f);
}

TEST_F(EffectHostRequestTest, SuccessfulLoadBecomesTheMessageThreadsView)
{
    auto request = requestFor("desc:view\nslider1:0.5<0,1>A\nslider3:2<0,4>C\n@sample\nspl0 = 1;\n");
    // Only slider1 receives a value, 0.25. Slider3 keeps its default of 2; loadedValues is indexed
    // by slider number minus one, so slider3 sits at index 2.
    request.sliderValues = std::vector<double>{0.25};
    ASSERT_TRUE(host.load(std::move(request)));

    EXPECT_EQ(host->status, "Loaded: view");
    EXPECT_FALSE(host->errorFlag);
    EXPECT_FALSE(host->noticeFlag);
    ASSERT_TRUE(host->script.has_value());
    EXPECT_EQ(host->script->desc, "view");
    EXPECT_EQ(host->bundle.path, "/virtual/efecto.jsfx");
    EXPECT_EQ(host->loadedValues[0], 0.25);
    EXPECT_EQ(host->loadedValues[2], 2.0);
    ASSERT_NE(host->uiEffect, nullptr);
    EXPECT_TRUE(host->uiEffect->published().load());
}

TEST_F(EffectHostRequestTest, FailedLoadChangesOnlyTheStatus)
{
    ASSERT_TRUE(host.load(requestFor(constantScript("1", "good"))));
    runBlock(*host, 2, 8);
    auto* running = host->uiEffect;
    const auto bundleBefore = host->bundle;
    host->warning = "an earlier warning";

    // A load that fails to compile leaves the running effect, script, bundle and earlier warning
    // untouched, and audio still comes out as 1.
    EXPECT_FALSE(host.load(requestFor("desc:bad\n@sample\nspl0 = ;\n", "/virtual/bad.jsfx")));
    EXPECT_TRUE(host->errorFlag);
    EXPECT_FALSE(host->noticeFlag);
    EXPECT_TRUE(host->status.startsWith("Error in bad.jsfx, line ")) << host->status;
    EXPECT_EQ(host->uiEffect, running);
    EXPECT_EQ(host->currentEffect, running);
    EXPECT_EQ(host->script->desc, "good");
    EXPECT_EQ(host->bundle, bundleBefore);
    EXPECT_EQ(host->warning, "an earlier warning");
    EXPECT_EQ(runBlock(*host, 2, 8)[0][0], 1.0f);
}

TEST_F(EffectHostRequestTest, NoticeFlagMarksASuccessfulStatusThatIsNotTheLoadedText)
{
    // An empty notice yields the "Loaded"/"Cargado" text with the flag off. A non-empty notice
    // becomes the status and sets the flag, in either language.
    const struct {
        bool english;
        const char* notice;
        bool flagged;
    } cases[] = {
        {true, "", false},
        {true, "Not found: a.jsfx (using the saved copy)", true},
        {false, "", false},
        {false, "El archivo ha cambiado", true},
    };
    for (const auto& c : cases) {
        useEnglish(c.english);
        auto request = requestFor(constantScript("1", "fx"));
        request.notice = juce::String::fromUTF8(c.notice);
        ASSERT_TRUE(host.load(std::move(request)));
        EXPECT_EQ(host->noticeFlag, c.flagged) << c.notice;
        if (c.flagged)
            EXPECT_EQ(host->status, juce::String::fromUTF8(c.notice));
        else
            EXPECT_EQ(host->status, c.english ? "Loaded: fx" : "Cargado: fx");
    }
}

TEST_F(EffectHostRequestTest, ResultWhoseHostIsGoneChangesNothing)
{
    LoadResult result;
    // With alive set to false, applyLoadResult must leave the status empty and never call the
    // callback.
    result.host = &*host;
    result.alive = std::make_shared<std::atomic<bool>>(false);
    result.status = "from a dead host";
    result.error = false;
    host->applyLoadResult(result);
    EXPECT_TRUE(host->status.isEmpty());
    EXPECT_TRUE(applied.empty());
}

}  // namespace
}  // namespace host_test
