/*
 * Drives GfxView, the component that shows a script's @gfx frames, with JUCE mouse, wheel, key,
 * file-drop, menu and cursor events, and checks what the script sees through its variables. The
 * fixture loads kViewScript into a processor, builds the view and stops its timer, so a frame runs
 * only when a test calls timerCallback; var() reads and sets the ui effect's variables between
 * frames. Later tests replace the effect by loading scripts, delete the view or the whole
 * processor from inside a menu callback, and run audio on another thread. In each case they check
 * that the Host deletes an old effect only once no frame or view still uses it.
 */
#include "tests/controls/ControlsTestSupport.h"

#include "jsfx/Instance.h"
#include "ui/GfxView.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace {

using controls_test::HostView;
using controls_test::mouseEvent;

// Copies what the frame sees into variables the test reads, and acts on requests the test sets.
constexpr const char* kViewScript = R"(desc:gfx view test
slider1:0<0,10,1>A
slider3:0<0,10,1>C
@gfx 300 200
frames += 1;
mx = mouse_x; my = mouse_y; cap = mouse_cap; wh = mouse_wheel; hw = mouse_hwheel;
mouse_wheel = 0; mouse_hwheel = 0;
read_keys ? ( k = gfx_getchar(0); k > 0 ? lastkey = k; );
drops = 0; while (gfx_getdropfile(drops)) (drops += 1);
first_is_a = gfx_getdropfile(0, #first) && strcmp(#first, "/tmp/a.wav") == 0;
want_menu ? ( gfx_x = 12; gfx_y = 34; menu_result = gfx_showmenu("Open||>More|!Tick|<#Grey|Last"); want_menu = 0; );
want_cursor ? ( gfx_setcursor(want_cursor); want_cursor = 0; );
move3 ? ( slider3 = 7; move3 = 0; );
gfx_r = 1; gfx_g = 0; gfx_b = 0; gfx_rect(0, 0, 10, 10);
)";

class GfxViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        controls_test::useEnglish(true);
        // loadScriptText creates processor.host.uiEffect; the effect must have gfx code, or the
        // view has no frames to run.
        ASSERT_TRUE(controls_test::loadScriptText(processor, kViewScript));
        ASSERT_TRUE(effect().hasGfxCode()) << effect().gfxError();
        view = std::make_unique<GfxView>(processor);
        view->stopTimer(); // frames run when the test says
        view->setBounds(0, 0, 300, 200);
        view->setVisible(true);
    }
    // Tests set the global current modifiers, so resetting them here keeps one test's keys from
    // reaching the next.
    void TearDown() override { juce::ModifierKeys::currentModifiers = {}; }

    jsfx::Instance& effect() { return *processor.host.uiEffect; }
    // Returns a reference so a test can both read and set a script variable. A missing name fails
    // the test and hands back a shared dummy, so the caller still has something to write to.
    double& var(const char* name)
    {
        double* v = effect().vm().findVariable(name);
        EXPECT_NE(v, nullptr) << name;
        static double none = 0;
        return v != nullptr ? *v : none;
    }
    // Runs one frame, as the stopped timer would have done.
    void frame() { view->timerCallback(); }

    VelkAudioProcessor processor;
    std::unique_ptr<GfxView> view;
};

TEST_F(GfxViewTest, MouseButtonsModifiersAndPositionsReachTheScript)
{
    using M = juce::ModifierKeys;
    // The mouse-down position is read at the next frame, together with the modifiers held at that
    // moment: the left button, ctrl and shift add up to 1 + 4 + 8 = 13.
    view->mouseDown(mouseEvent(*view, { 10, 20 }, { 10, 20 }, M::leftButtonModifier));
    juce::ModifierKeys::currentModifiers = M(M::ctrlModifier | M::shiftModifier);
    frame();
    EXPECT_EQ(var("mx"), 10);
    EXPECT_EQ(var("my"), 20);
    EXPECT_EQ(var("cap"), 1 + 4 + 8);
    juce::ModifierKeys::currentModifiers = M(M::altModifier);

    // A drag that leaves the view keeps reporting the event positions with the held buttons.
    view->mouseDrag(mouseEvent(*view, { -5, 250 }, { 10, 20 }, M(M::leftButtonModifier | M::rightButtonModifier)));
    frame();
    EXPECT_EQ(var("mx"), -5);
    EXPECT_EQ(var("my"), 250);
    // Both buttons plus alt give 1 + 2 + 16 = 19.
    EXPECT_EQ(var("cap"), 1 + 2 + 16);

    juce::ModifierKeys::currentModifiers = {};
    // After the release, a move with only the middle button held reports just 64.
    view->mouseUp(mouseEvent(*view, { 30, 40 }, { 10, 20 }, M()));
    view->mouseMove(mouseEvent(*view, { 31, 41 }, { 31, 41 }, M(M::middleButtonModifier)));
    frame();
    EXPECT_EQ(var("mx"), 31);
    EXPECT_EQ(var("cap"), 64);
}

TEST_F(GfxViewTest, EachWheelEventIsOneStepConsumedByTheNextFrame)
{
    juce::MouseWheelDetails small {}, large {}, left {};
    small.deltaY = 0.1f;
    large.deltaY = 3.0f;
    left.deltaX = -0.5f;
    const auto at = mouseEvent(*view, { 5, 5 }, { 5, 5 }, juce::ModifierKeys());
    // Three events of very different sizes each count as one step of 120, whatever their delta:
    // two upward events give 240, and one leftward event gives -120.
    view->mouseWheelMove(at, small);
    view->mouseWheelMove(at, large);
    view->mouseWheelMove(at, left);
    frame();
    EXPECT_EQ(var("wh"), 240);
    EXPECT_EQ(var("hw"), -120);
    // The script sets mouse_wheel and mouse_hwheel back to 0 after reading them, so a frame with
    // no new events sees 0.
    frame();
    EXPECT_EQ(var("wh"), 0);
    EXPECT_EQ(var("hw"), 0);
    // One downward event reads as -120.
    large.deltaY = -3.0f;
    view->mouseWheelMove(at, large);
    frame();
    EXPECT_EQ(var("wh"), -120);
}

TEST(GfxViewKeys, KeyTable)
{
    using K = juce::KeyPress;
    const juce::ModifierKeys ctrl(juce::ModifierKeys::ctrlModifier);
    // Each press maps to the number gfx_getchar returns. Backspace, tab, return and escape keep
    // their ASCII codes, and other special keys get fixed constants. Ctrl with a letter gives the
    // letter's place in the alphabet (c is 3, A is 1, z is 26). Ctrl with a digit keeps the
    // character, a press's character wins over its key code, and a press with neither gives 0.
    const struct {
        K key;
        std::int32_t value;
    } cases[] = {
        { K(K::backspaceKey), 8 },
        { K(K::tabKey), 9 },
        { K(K::returnKey), 13 },
        { K(K::escapeKey), 27 },
        { K(K::pageUpKey), 1885828464 },
        { K(K::pageDownKey), 1885824110 },
        { K(K::endKey), 6647396 },
        { K(K::homeKey), 1752132965 },
        { K(K::leftKey), 1818584692 },
        { K(K::upKey), 30064 },
        { K(K::rightKey), 1919379572 },
        { K(K::downKey), 1685026670 },
        { K(K::insertKey), 6909555 },
        { K(K::deleteKey), 6579564 },
        { K(K::F1Key), 26161 },
        { K(K::F5Key), 26165 },
        { K(K::F9Key), 26169 },
        { K(K::F10Key), 6697264 },
        { K(K::F12Key), 6697266 },
        { K('c', ctrl, 'c'), 3 },
        { K('A', ctrl, 0), 1 },
        { K('z', ctrl, 26), 26 },
        { K('1', ctrl, '1'), '1' },
        { K('1', ctrl, 0), 0 },
        { K('a', {}, 'a'), 'a' },
        { K('n', {}, 0xF1), 0xF1 },
        { K(0, juce::ModifierKeys(juce::ModifierKeys::shiftModifier), 0), 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(GfxView::keyCodeFor(c.key), c.value) << c.key.getTextDescription();
}

TEST_F(GfxViewTest, KeysGoToTheQueueOnlyOnceTheScriptReadsKeys)
{
    // Until the script has called gfx_getchar, the view declines keys and returns false, so the
    // editor can take them.
    frame();
    EXPECT_FALSE(view->keyPressed(juce::KeyPress('a', {}, 'a'))) << "left to the editor until gfx_getchar";

    // read_keys makes the script call gfx_getchar each frame; after one such frame the view starts
    // accepting keys.
    var("read_keys") = 1;
    frame();
    EXPECT_TRUE(view->keyPressed(juce::KeyPress('c', juce::ModifierKeys(juce::ModifierKeys::ctrlModifier), 'c')));
    // A shift-only press with no key code and no character maps to 0 and is not taken.
    EXPECT_FALSE(view->keyPressed(juce::KeyPress(0, juce::ModifierKeys(juce::ModifierKeys::shiftModifier), 0)));
    frame();
    // Ctrl-c arrives as 3.
    EXPECT_EQ(var("lastkey"), 3);
    EXPECT_TRUE(view->keyPressed(juce::KeyPress(juce::KeyPress::F5Key)));
    frame();
    EXPECT_EQ(var("lastkey"), 26165);

    // 256 keys wait at most; a further one is dropped but still taken.
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(view->keyPressed(juce::KeyPress('x', {}, 'x')));
    EXPECT_TRUE(view->keyPressed(juce::KeyPress('y', {}, 'y')));
    // The queue stays at 256 even though the view returned true for the 257th key.
    EXPECT_EQ(effect().keyQueue().size(), 256u);
}

TEST_F(GfxViewTest, DroppedFilesReachTheScriptWhenItsGfxCodeAsksForThem)
{
    // The view wants file drags because kViewScript's gfx code calls gfx_getdropfile.
    EXPECT_TRUE(view->isInterestedInFileDrag({ "/tmp/a.wav" }));
    // The drop at (7, 8) reaches the next frame: both files, the first of them /tmp/a.wav, with
    // the drop point as the mouse position.
    view->filesDropped({ "/tmp/a.wav", "/tmp/b.wav" }, 7, 8);
    frame();
    EXPECT_EQ(var("drops"), 2);
    EXPECT_EQ(var("first_is_a"), 1);
    EXPECT_EQ(var("mx"), 7);
    EXPECT_EQ(var("my"), 8);

    // A mention in a comment is enough; no mention leaves the drop to the editor.
    ASSERT_TRUE(controls_test::loadScriptText(processor, "desc:c\n@gfx\n// gfx_getdropfile later\ngfx_rect(0,0,1,1);\n"));
    // attachEffect makes the view pick up the newly loaded effect, so the test calls it after each
    // load.
    view->attachEffect();
    EXPECT_TRUE(view->isInterestedInFileDrag({ "/tmp/a.wav" }));
    ASSERT_TRUE(controls_test::loadScriptText(processor, "desc:d\n@gfx\ngfx_rect(0,0,1,1);\n"));
    view->attachEffect();
    EXPECT_FALSE(view->isInterestedInFileDrag({ "/tmp/a.wav" }));
    // An effect with no @gfx leaves the view with no current effect at all.
    ASSERT_TRUE(controls_test::loadScriptText(processor, "desc:e\n@sample\nspl0=spl0;\n"));
    view->attachEffect();
    EXPECT_FALSE(view->isInterestedInFileDrag({ "/tmp/a.wav" }));
    EXPECT_EQ(view->currentEffect(), nullptr);
}

// The items of a menu, one line each: id, label, flags, and a submenu's items indented below it.
std::string describe(const juce::PopupMenu& menu, const std::string& indent = "")
{
    std::string out;
    // Separators print as ---, ticked items end in ! and disabled ones in #; each submenu level is
    // indented two more spaces.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
        const auto& item = it.getItem();
        if (item.isSeparator) {
            out += indent + "---\n";
        } else if (item.subMenu != nullptr) {
            out += indent + ">" + item.text.toStdString() + "\n" + describe(*item.subMenu, indent + "  ");
        } else {
            out += indent + std::to_string(item.itemID) + " " + item.text.toStdString() + (item.isTicked ? " !" : "")
                   + (item.isEnabled ? "" : " #") + "\n";
        }
    }
    return out;
}

TEST(GfxViewMenus, MenuTextBuildsItemsSubmenusAndMarks)
{
    // | separates items, and || adds a separator. > opens a submenu named by its item, and <
    // closes it after its item. ! ticks and # disables, and ids count up across submenus. A
    // trailing | adds a separator, and an empty last item inside a submenu still gets an id. A <
    // with no open submenu has no effect, and an empty string gives no items.
    const std::pair<const char*, const char*> cases[] = {
        { "Open||>More|!Tick|<#Grey|Last", "1 Open\n---\n>More\n  2 Tick !\n  3 Grey #\n4 Last\n" },
        { "A|B|", "1 A\n2 B\n---\n" },
        { ">A|>B|x", ">A\n  >B\n    1 x\n" },
        { ">Sub|a|<", ">Sub\n  1 a\n  2 \n" },
        { "<outside|b", "1 outside\n2 b\n" },
        { "#!<>x|y", ">x\n  1 y\n" },
        { "!#both", "1 both ! #\n" },
        { "", "" },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(describe(GfxView::buildMenu(text)), expected) << text;
}

TEST_F(GfxViewTest, AMenuChoiceComesBackToShowMenuAndCursorsFollowTheScript)
{
    juce::Rectangle<int> shownAt;
    std::string shown;
    // menuRunner stands in for the popup: it records the menu and where it would open, then
    // returns item 4 as the choice.
    view->menuRunner = [&](const juce::PopupMenu& menu, juce::Rectangle<int> area) {
        shown = describe(menu);
        shownAt = area;
        return 4;
    };
    var("want_menu") = 1;
    frame();
    EXPECT_EQ(var("menu_result"), 4);
    EXPECT_EQ(shown, "1 Open\n---\n>More\n  2 Tick !\n  3 Grey #\n4 Last\n");
    // The menu opens at the script's gfx_x and gfx_y, (12, 34), turned into screen coordinates.
    EXPECT_EQ(shownAt, view->localAreaToGlobal(juce::Rectangle<int>(12, 34, 1, 1)));

    // Each id the script passes to gfx_setcursor maps to a JUCE cursor type; an id with no mapping
    // gives the normal cursor.
    const std::pair<int, juce::MouseCursor::StandardCursorType> cursors[] = {
        { 32513, juce::MouseCursor::IBeamCursor },
        { 32649, juce::MouseCursor::PointingHandCursor },
        { 32646, juce::MouseCursor::UpDownLeftRightResizeCursor },
        { 32512, juce::MouseCursor::NormalCursor },
        { 1, juce::MouseCursor::NormalCursor },
    };
    for (const auto& [id, type] : cursors) {
        EXPECT_EQ(GfxView::cursorForId(id), type) << id;
        var("want_cursor") = id;
        frame();
        EXPECT_TRUE(view->getMouseCursor() == juce::MouseCursor(type)) << id;
    }
}

TEST_F(GfxViewTest, AFrameThatMovesASliderPushesOnlyThatSliderAtOnce)
{
    // HostView is created after a first frame, so it records only what the next frame does.
    frame();
    HostView host(processor);
    var("move3") = 1;
    frame();
    // Slider 3 is parameter index 2; its value 7 in the range 0 to 10 is sent at once as 0.7, with
    // no gesture events around it.
    EXPECT_EQ(host.eventsOf(2), "v") << "sent without a gesture";
    EXPECT_EQ(host.eventsOf(0), "");
    EXPECT_FLOAT_EQ(processor.params[2]->getValue(), 0.7f);
}

TEST_F(GfxViewTest, FramePixelsAreCopiedOpaqueAtTheViewSize)
{
    // The script paints (0, 0) to (10, 10) red over a black clear, so (5, 5) is opaque red and
    // (50, 50) is opaque black.
    frame();
    ASSERT_TRUE(view->frameImage.isValid());
    EXPECT_EQ(view->frameImage.getWidth(), 300);
    EXPECT_EQ(view->frameImage.getHeight(), 200);
    EXPECT_EQ(view->frameImage.getPixelAt(5, 5).getARGB(), 0xFFFF0000u);
    EXPECT_EQ(view->frameImage.getPixelAt(50, 50).getARGB(), 0xFF000000u);

    // A new size makes a new image; the view paints it stretched over itself.
    view->setSize(150, 100);
    frame();
    EXPECT_EQ(view->frameImage.getWidth(), 150);
    juce::Image shown(juce::Image::ARGB, 150, 100, true);
    juce::Graphics g(shown);
    view->paintEntireComponent(g, true);
    // Painted over the 150 x 100 view, the new image shows its red corner at (2, 2).
    EXPECT_EQ(shown.getPixelAt(2, 2).getARGB(), 0xFFFF0000u);

    // A hidden view runs no frames.
    view->setVisible(false);
    const double frames = var("frames");
    frame();
    // frames counts the frames the script has run; here it stays the same.
    EXPECT_EQ(var("frames"), frames);
}

TEST_F(GfxViewTest, ReattachingMovesTheCallbacksToTheNewEffect)
{
    jsfx::Instance* first = &effect();
    // The view installs its callbacks, showMenu among them, into the effect it shows.
    ASSERT_TRUE(first->hostCallbacks().showMenu);
    std::set<jsfx::Instance*> deleted;
    processor.host.onEffectDeleted = [&](jsfx::Instance* e) { deleted.insert(e); };

    ASSERT_TRUE(controls_test::loadScriptText(processor, kViewScript));
    view->attachEffect(); // what the editor's rebuild does after every load
    // Reattaching takes the callbacks out of the old effect, installs them in the new one, and
    // drops the old frame image.
    EXPECT_FALSE(first->hostCallbacks().showMenu);
    EXPECT_TRUE(effect().hostCallbacks().showMenu);
    EXPECT_FALSE(view->frameImage.isValid());
    // Once the old effect no longer holds the view's callbacks, the Host deletes it on a later
    // pass of the message loop.
    EXPECT_TRUE(velktest::pumpUntil([&] { return deleted.count(first) == 1; }));
    frame();
    // The new effect keeps its own frame count, so its first frame counts 1.
    EXPECT_EQ(var("frames"), 1);
    processor.host.onEffectDeleted = nullptr;
}

TEST_F(GfxViewTest, AnEffectStaysWhileTheViewHoldsItsCallbacks)
{
    jsfx::Instance* first = &effect();
    std::set<jsfx::Instance*> deleted;
    processor.host.onEffectDeleted = [&](jsfx::Instance* e) { deleted.insert(e); };

    // The Host's timer runs between the load and the view's next attach, which then takes the callbacks back
    // from the first effect: it must still be there.
    ASSERT_TRUE(controls_test::loadScriptText(processor, kViewScript));
    processor.host.timerCallback();
    EXPECT_EQ(deleted.count(first), 0u);
    view->attachEffect();
    processor.host.timerCallback();
    // Only after the attach does the Host's next pass delete the first effect.
    EXPECT_EQ(deleted.count(first), 1u);
    processor.host.onEffectDeleted = nullptr;
}

TEST_F(GfxViewTest, AViewThatIsGoneKeepsNoEffect)
{
    std::set<jsfx::Instance*> deleted;
    processor.host.onEffectDeleted = [&](jsfx::Instance* e) { deleted.insert(e); };

    // Deleted during its frame's menu, the view leaves its callbacks in the effect (they reach no view any
    // more); the effect still goes once it is replaced.
    jsfx::Instance* first = &effect();
    // The runner deletes the view from inside the view's own frame; raw keeps the pointer that
    // started the frame.
    view->menuRunner = [&](const juce::PopupMenu&, juce::Rectangle<int>) {
        view.reset();
        return 1;
    };
    var("want_menu") = 1;
    GfxView* raw = view.get();
    raw->timerCallback();
    ASSERT_TRUE(first->hostCallbacks().showMenu);
    ASSERT_TRUE(controls_test::loadScriptText(processor, kViewScript));
    // Loading a replacement lets the Host delete the first effect, even though it still holds the
    // dead view's callbacks.
    processor.host.timerCallback();
    EXPECT_EQ(deleted.count(first), 1u);

    // Deleted between frames.
    view = std::make_unique<GfxView>(processor);
    view->stopTimer();
    jsfx::Instance* second = &effect();
    view.reset();
    ASSERT_TRUE(controls_test::loadScriptText(processor, "desc:next\n@gfx\ngfx_rect(0,0,1,1);\n"));
    // The replaced second effect is deleted on the Host's next pass.
    processor.host.timerCallback();
    EXPECT_EQ(deleted.count(second), 1u);
    processor.host.onEffectDeleted = nullptr;
}

TEST_F(GfxViewTest, ALoadDuringAFramesMenuNeitherDeletesNorDrawsTheOldEffect)
{
    jsfx::Instance* first = &effect();
    std::set<jsfx::Instance*> deleted;
    processor.host.onEffectDeleted = [&](jsfx::Instance* e) { deleted.insert(e); };
    // With the view's timer running, the modal pumping inside the menu could start frames unless
    // the view prevents it.
    view->startTimer(GfxView::kFrameIntervalMs);
    // Stays -1 unless the runner gets to set it.
    double framesDuringMenu = -1;

    view->menuRunner = [&](const juce::PopupMenu&, juce::Rectangle<int>) {
        // The menu's modal loop: the Host's timer, the load result and the view's own timer all run here.
        const double before = *first->vm().findVariable("frames");
        EXPECT_TRUE(controls_test::loadScriptText(processor, "desc:next\n@gfx 20 20\ngfx_r=0;gfx_g=1;gfx_rect(0,0,5,5);\n"));
        view->attachEffect();
        // Pumps messages until the limit of 200 without ever finishing early, so timers fire
        // inside the menu.
        velktest::pumpUntil([] { return false; }, 200);
        framesDuringMenu = *first->vm().findVariable("frames") - before;
        EXPECT_EQ(deleted.count(first), 0u);
        return 2;
    };
    *first->vm().findVariable("want_menu") = 1;
    view->stopTimer();
    view->startTimer(GfxView::kFrameIntervalMs);
    // Runs the frame that opens the menu; everything in the runner happens inside this call.
    view->timerCallback();
    EXPECT_EQ(framesDuringMenu, 0) << "no frame starts while one is running";
    EXPECT_EQ(*first->vm().findVariable("menu_result"), 2);
    EXPECT_FALSE(first->hostCallbacks().showMenu) << "removed once its frame was over";
    EXPECT_TRUE(effect().hostCallbacks().showMenu);
    EXPECT_NE(&effect(), first);
    // The frame that started on the old effect is not shown; the new effect's frame appears once
    // the view's timer runs.
    EXPECT_FALSE(view->frameImage.isValid()) << "the old effect's frame is not shown";
    EXPECT_TRUE(velktest::pumpUntil([&] { return deleted.count(first) == 1; }));
    EXPECT_TRUE(velktest::pumpUntil([&] { return view->frameImage.isValid(); }));
    // The new script's rectangle gives opaque green.
    EXPECT_EQ(view->frameImage.getPixelAt(1, 1).getARGB(), 0xFF00FF00u);
    processor.host.onEffectDeleted = nullptr;
}

TEST_F(GfxViewTest, AViewDeletedDuringItsFramesMenuIsLeftAlone)
{
    jsfx::Instance* e = &effect();
    view->menuRunner = [&](const juce::PopupMenu&, juce::Rectangle<int>) {
        view.reset();
        return 3;
    };
    var("want_menu") = 1;
    GfxView* raw = view.get();
    raw->timerCallback();
    // The reset inside the runner cleared view before timerCallback returned.
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(*e->vm().findVariable("menu_result"), 3);
    // The callbacks left in the effect no longer reach a view.
    ASSERT_TRUE(e->hostCallbacks().showMenu);
    // A callback left in the effect answers 0 to a menu, and the cursor call just returns.
    EXPECT_EQ(e->hostCallbacks().showMenu("a|b", 0, 0), 0);
    e->hostCallbacks().setCursor(32649);

    // A new view takes the effect over.
    GfxView next(processor);
    next.stopTimer();
    next.menuRunner = [](const juce::PopupMenu&, juce::Rectangle<int>) { return 1; };
    // Building a new view takes over the effect's callbacks, so the same callback now reaches
    // next's menuRunner and returns 1.
    EXPECT_EQ(e->hostCallbacks().showMenu("a|b", 0, 0), 1);
}

} // namespace

namespace {

TEST(GfxViewFailingGfx, AnEffectWhoseGfxFailedHasNoFramesKeysOrDrops)
{
    VelkAudioProcessor processor;
    // An unknown function in @gfx leaves the effect loaded, but with no gfx code and with an error
    // text.
    ASSERT_TRUE(controls_test::loadScriptText(processor, "desc:broken\n@gfx 100 100\nk = no_such_function(1);\n"));
    ASSERT_NE(processor.host.uiEffect, nullptr);
    EXPECT_FALSE(processor.host.uiEffect->hasGfxCode());
    EXPECT_NE(processor.host.uiEffect->gfxError(), "");
    GfxView view(processor);
    view.stopTimer();
    view.setBounds(0, 0, 100, 100);
    view.setVisible(true);
    // A failed @gfx gives the view no current effect.
    EXPECT_EQ(view.currentEffect(), nullptr);
    view.timerCallback();
    EXPECT_FALSE(view.frameImage.isValid());
    EXPECT_FALSE(view.keyPressed(juce::KeyPress('a', {}, 'a')));
    EXPECT_FALSE(view.isInterestedInFileDrag({ "/tmp/a.wav" }));
    // With no frame to size itself by, the view asks for 640 x 400.
    EXPECT_EQ(view.getPreferredSize(), juce::Point<int>(640, 400));
}

} // namespace

#include <atomic>
#include <thread>

namespace {

// Frames of the shown effect while an audio thread processes it and loads replace it: the view follows
// every replacement, and the Host deletes each old effect once no frame runs on it. Also run under
// ThreadSanitizer, so the scripts' @gfx and @sample share no variables (which scripts may do, racing).
TEST(GfxViewWithAudio, FramesFollowReplacedEffectsWhileAudioRuns)
{
    controls_test::useEnglish(true);
    VelkAudioProcessor processor;
    processor.prepareToPlay(48000.0, 256);
    std::atomic<bool> running { true };
    std::atomic<long> blocks { 0 };
    // The audio thread processes 256-sample blocks of a 32-sample ramp until running is cleared,
    // pausing 0.5 ms between blocks.
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        while (running.load()) {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample(c, i, 0.25f * (float) ((i % 32) - 16) / 16.0f);
            processor.processBlock(buffer, midi);
            ++blocks;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });

    std::set<jsfx::Instance*> deleted;
    processor.host.onEffectDeleted = [&](jsfx::Instance* e) { deleted.insert(e); };
    const char* scripts[] = {
        "desc:a\n@sample\npeak = max(peak * 0.999, abs(spl0));\n"
        "@gfx 200 100\ngfx_set(1, 0, 0); gfx_rect(0, 0, 0.5 * gfx_w, 10);\n",
        "desc:b\n@sample\npos = (pos + 1) % 1024;\n"
        "@gfx 300 100\ngfx_set(0, 1, 0); i = 0; loop(64, gfx_line(i, 50, i, 60); i += 1);\n",
    };
    GfxView view(processor);
    view.stopTimer();
    view.setBounds(0, 0, 200, 100);
    view.setVisible(true);
    std::vector<jsfx::Instance*> shown;
    // Twelve loads alternate the two scripts; after each one the view attaches and runs four
    // frames, with a short message pump after each frame.
    for (int round = 0; round < 12; ++round) {
        ASSERT_TRUE(controls_test::loadScriptText(processor, scripts[round % 2]));
        view.attachEffect();
        shown.push_back(processor.host.uiEffect);
        for (int frame = 0; frame < 4; ++frame) {
            view.timerCallback();
            velktest::pumpUntil([] { return false; }, 5);
        }
        EXPECT_TRUE(view.frameImage.isValid());
    }
    shown.pop_back(); // still shown
    // Every effect that was replaced must be deleted in the end.
    EXPECT_TRUE(velktest::pumpUntil(
        [&] {
            for (auto* e : shown)
                if (deleted.count(e) == 0)
                    return false;
            return true;
        }));
    // Audio stops only after the checks, so the deletions happened while blocks were being
    // processed.
    running = false;
    audio.join();
    EXPECT_GT(blocks.load(), 0);
    processor.host.onEffectDeleted = nullptr;
}

} // namespace

namespace {

// A script drawing at high resolution gets a frame of the view's size in device pixels, mouse positions
// in those pixels, and its menus at the view position of the pixel it names.
TEST(GfxViewHighResolution, FramesMouseAndMenusInDevicePixels)
{
    controls_test::useEnglish(true);
    VelkAudioProcessor processor;
    ASSERT_TRUE(controls_test::loadScriptText(processor,
                                              "desc:retina\n@init\ngfx_ext_retina = 1;\n@gfx 100 50\n"
                                              "mx = mouse_x; w = gfx_w;\n"
                                              "want_menu ? (gfx_x = 40; gfx_y = 20; gfx_showmenu(\"a|b\"); want_menu = 0);\n"
                                              "gfx_set(1); gfx_rect(0, 0, 4, 4);\n"));
    juce::Component parent;
    parent.setSize(400, 200);
    GfxView view(processor);
    view.stopTimer();
    parent.addAndMakeVisible(view);
    view.setBounds(0, 0, 100, 50);
    // Scaling the view by 2 makes each view pixel two device pixels. The script's frame is 200
    // pixels wide, and the mouse at view x 10 reads as 20.
    view.setTransform(juce::AffineTransform::scale(2.0f));
    view.mouseMove(mouseEvent(view, { 10, 5 }, { 10, 5 }, juce::ModifierKeys()));
    view.timerCallback();
    auto& vm = processor.host.uiEffect->vm();
    EXPECT_EQ(*vm.findVariable("w"), 200);
    EXPECT_EQ(*vm.findVariable("mx"), 20);
    EXPECT_EQ(view.frameImage.getWidth(), 200);

    juce::Rectangle<int> shownAt;
    view.menuRunner = [&](const juce::PopupMenu&, juce::Rectangle<int> area) {
        shownAt = area;
        return 0;
    };
    *vm.findVariable("want_menu") = 1;
    view.timerCallback();
    // The menu named at pixel (40, 20) opens at view position (20, 10).
    EXPECT_EQ(shownAt, view.localAreaToGlobal(juce::Rectangle<int>(20, 10, 1, 1)));
}

} // namespace

namespace {

// A DAW may close the window and remove the plug-in while a script's menu is open: the menu's modal
// loop runs inside the frame, so the frame's effect must outlive the Host that owned it until the frame
// has returned.
TEST(GfxViewClosing, ThePluginRemovedDuringAFramesMenuKeepsItsEffectUntilTheFrameReturns)
{
    controls_test::useEnglish(true);
    auto processor = std::make_unique<VelkAudioProcessor>();
    ASSERT_TRUE(controls_test::loadScriptText(*processor,
                                              "desc:menu\n@gfx 100 50\nwant_menu = 1;\n"
                                              "r = gfx_showmenu(\"a|b\"); after = r + 1;\n"
                                              "i = 0; loop(1000, mem[i] = i; i += 1);\n"));
    jsfx::Instance* effect = processor->host.uiEffect;
    auto view = std::make_unique<GfxView>(*processor);
    view->stopTimer();
    view->setBounds(0, 0, 100, 50);
    view->setVisible(true);
    // Inside the menu the runner deletes both the view and the whole processor, as a host removing
    // the plug-in would.
    view->menuRunner = [&](const juce::PopupMenu&, juce::Rectangle<int>) {
        view.reset();
        processor.reset();
        return 2;
    };
    GfxView* raw = view.get();
    raw->timerCallback();
    EXPECT_EQ(processor, nullptr);
    // What the frame did after its menu closed happened in a live effect, which goes away soon after.
    EXPECT_EQ(*effect->vm().findVariable("after"), 3);
    // Gives the effect's deferred deletion a chance to run before the test ends.
    velktest::pumpUntil([] { return false; }, 100);
}

} // namespace
