// What a script reads of the view and sends to it: keys, view status, dropped files, menus and
// cursors; and what every gfx function does in an instance without a gfx state.

#include "tests/gfx/GfxTestSupport.h"

#include <string>
#include <vector>

namespace jsfx::testing {
namespace {

// Runs one frame of @gfx code that stores its results in variables.
double frameResult(Instance& instance, const char* name)
{
    // The frame uses the default 64 by 48 view.
    runFrame(instance);
    return variable(instance, name);
}

TEST(GfxKeys, GetcharTakesQueuedKeysInOrderAndWantsTheKeyboardFromItsFirstCall)
{
    // The first call takes 'a' and also writes it to out1; -5 takes the next key, 'b', as 0 does.
    InstancePtr instance = gfxInstance("k1 = gfx_getchar(0, out1); k2 = gfx_getchar(-5); k3 = gfx_getchar(1.5);");
    ASSERT_TRUE(instance);
    // wantsKeyboard stays false until a frame has called gfx_getchar.
    EXPECT_FALSE(instance->wantsKeyboard());
    instance->queueKey('a');
    instance->queueKey('b');
    runFrame(*instance);
    EXPECT_TRUE(instance->wantsKeyboard());
    EXPECT_EQ(variable(*instance, "k1"), 'a');
    EXPECT_EQ(variable(*instance, "out1"), 'a');
    EXPECT_EQ(variable(*instance, "k2"), 'b');
    EXPECT_EQ(variable(*instance, "k3"), 0.0);  // empty queue
}

TEST(GfxKeys, ViewStatusAndOtherRequestsConsumeNoKey)
{
    // 65536 and 65537 return the view status and 3 returns 0; none of them takes the queued 'x',
    // which the last call still gets.
    InstancePtr instance =
        gfxInstance("s1 = gfx_getchar(65536); s2 = gfx_getchar(65537, out); other = gfx_getchar(3); key = gfx_getchar(0);");
    ASSERT_TRUE(instance);
    instance->queueKey('x');
    // The status is 1 with the view neither focused nor showing; focus adds 2 and showing adds 4,
    // so the checks below read 3, 7 and, showing without focus, 5.
    EXPECT_EQ(frameResult(*instance, "s1"), 1.0);
    EXPECT_EQ(variable(*instance, "s2"), 1.0);
    // 65537 returns the status but leaves its second argument at 0.
    EXPECT_EQ(variable(*instance, "out"), 0.0);
    EXPECT_EQ(variable(*instance, "other"), 0.0);
    EXPECT_EQ(variable(*instance, "key"), 'x');

    instance->viewFocused().store(true);
    EXPECT_EQ(frameResult(*instance, "s1"), 3.0);
    instance->viewShowing().store(true);
    EXPECT_EQ(frameResult(*instance, "s1"), 7.0);
    EXPECT_EQ(variable(*instance, "s2"), 7.0);
    instance->viewFocused().store(false);
    EXPECT_EQ(frameResult(*instance, "s2"), 5.0);
}

TEST(GfxKeys, AFullQueueDropsFurtherKeys)
{
    // kCapacity is 256: pushes 257 to 300 are dropped, the first 256 come back in order and an
    // empty queue yields 0.
    KeyQueue queue;
    for (int i = 1; i <= 300; ++i)
        queue.push(i);
    EXPECT_EQ(queue.size(), KeyQueue::kCapacity);
    for (int i = 1; i <= 256; ++i)
        ASSERT_EQ(queue.take(), i);
    EXPECT_EQ(queue.take(), 0);
    queue.push(7);  // wraps round the ring
    EXPECT_EQ(queue.take(), 7);
}

TEST(GfxDroppedFiles, AreReadByIndexUntilTheScriptEmptiesTheList)
{
    // The string argument of the first call receives the path, and strcpy copies it into string
    // slot 0 so the test can read it; an index past the last file gives 0, and -1 empties the
    // list.
    InstancePtr instance = gfxInstance("r0 = gfx_getdropfile(0, #first); r1 = gfx_getdropfile(1); "
                                       "r2 = gfx_getdropfile(2); strcpy(0, #first);"
                                       "empty ? (re = gfx_getdropfile(-1); after = gfx_getdropfile(0));");
    ASSERT_TRUE(instance);
    // Two paths, one with a non-ASCII name, so indexes 0 and 1 exist and 2 does not.
    instance->setDroppedFiles({"/tmp/one.wav", "/tmp/dos ñ.wav"});
    runFrame(*instance);
    EXPECT_EQ(variable(*instance, "r0"), 1.0);
    EXPECT_EQ(variable(*instance, "r1"), 1.0);
    EXPECT_EQ(variable(*instance, "r2"), 0.0);
    StringContext& strings = *instance->stringContext();
    EXPECT_EQ(*strings.resolve(0, false, false).text, "/tmp/one.wav");

    runFrame(*instance);  // the system never empties the list itself
    EXPECT_EQ(variable(*instance, "r1"), 1.0);
    evaluate(*instance, "empty = 1");
    runFrame(*instance);
    // gfx_getdropfile(-1) empties the list and returns 0, so index 0 then finds nothing.
    EXPECT_EQ(variable(*instance, "re"), 0.0);
    EXPECT_EQ(variable(*instance, "after"), 0.0);
}

TEST(GfxMenus, ShowmenuPassesTheTextAndThePenAndReturnsTheChoice)
{
    InstancePtr instance = gfxInstance("gfx_x = 12.7; gfx_y = -3.5; choice = gfx_showmenu(\"one|two\"); "
                                       "bad = gfx_showmenu(5000);");
    ASSERT_TRUE(instance);
    // Without a showMenu callback the call returns 0.
    EXPECT_EQ(frameResult(*instance, "choice"), 0.0);  // no callback yet

    std::vector<std::string> menus;
    int seenX = 0, seenY = 0;
    HostCallbacks callbacks;
    callbacks.showMenu = [&](const std::string& menu, std::int32_t x, std::int32_t y) {
        menus.push_back(menu);
        seenX = x;
        seenY = y;
        return 2;
    };
    instance->setHostCallbacks(std::move(callbacks));
    // setHostCallbacks took the callbacks by move, leaving the local showMenu empty.
    EXPECT_FALSE(callbacks.showMenu);
    EXPECT_EQ(frameResult(*instance, "choice"), 2.0);
    EXPECT_EQ(variable(*instance, "bad"), 0.0);  // names no string: no menu
    EXPECT_EQ(menus, std::vector<std::string>{"one|two"});
    // gfx_x 12.7 and gfx_y -3.5 reach the callback cut towards zero, as 12 and -3.
    EXPECT_EQ(seenX, 12);
    EXPECT_EQ(seenY, -3);

    // Empty callbacks bring back the 0 result, and the recorded callback is not called again.
    instance->setHostCallbacks(HostCallbacks{});
    EXPECT_EQ(frameResult(*instance, "choice"), 0.0);
    EXPECT_EQ(menus.size(), 1u);
}

TEST(GfxMenus, AMenuCallbackThatDetachesTheViewIsSafe)
{
    InstancePtr instance = gfxInstance("choice = gfx_showmenu(\"a|b\");");
    ASSERT_TRUE(instance);
    Instance* self = instance.get();
    HostCallbacks callbacks;
    // The lambda reads its captured 64-character string after it has replaced the instance's
    // callbacks; the 64 expected back means its captures must still be alive at that point.
    callbacks.showMenu = [self, text = std::string(64, 'x')](const std::string&, std::int32_t, std::int32_t) {
        self->setHostCallbacks(HostCallbacks{});
        return static_cast<std::int32_t>(text.size());
    };
    instance->setHostCallbacks(std::move(callbacks));
    EXPECT_EQ(frameResult(*instance, "choice"), 64.0);
}

TEST(GfxCursor, SetcursorPassesTheIntegerPartOfItsFirstArgument)
{
    // 32512.9 reaches the callback as 32512, and the call itself returns 0.
    InstancePtr instance = gfxInstance("r = gfx_setcursor(32512.9, 1, 2);");
    ASSERT_TRUE(instance);
    std::vector<std::int32_t> cursors;
    HostCallbacks callbacks;
    callbacks.setCursor = [&](std::int32_t id) { cursors.push_back(id); };
    instance->setHostCallbacks(std::move(callbacks));
    EXPECT_EQ(frameResult(*instance, "r"), 0.0);
    EXPECT_EQ(cursors, std::vector<std::int32_t>{32512});

    // Outside a frame (here @init's thread, in the audio thread's place) the view is not called.
    evaluate(*instance, "gfx_setcursor(1)");
    EXPECT_EQ(cursors.size(), 1u);
}

TEST(GfxWithoutState, NoFunctionDrawsAndEachReturnsItsUsualResult)
{
    // There is no @gfx section and so no gfx state; all these calls run in @init during prepare.
    InstancePtr instance = makeInstance("desc:no gfx\n@init\n"
                                        "lineto = gfx_lineto(1, 2); lineto3 = gfx_lineto(4, 5, 1);"
                                        "rectto = gfx_rectto(6, 7); blurto = gfx_blurto(8, 9);"
                                        "setpixel = gfx_setpixel(0.25, 1, 1); getpixel = gfx_getpixel(r, g, b);"
                                        "rect = gfx_rect(1, 1, 5, 5); line = gfx_line(0, 0, 5, 5);"
                                        "set = gfx_set(1); getchar = gfx_getchar(0);"
                                        "drop = gfx_getdropfile(0); menu = gfx_showmenu(\"a\");"
                                        "syscol = gfx_getsyscol(); circle = gfx_circle(1, 1, 1);"
                                        "triangle = gfx_triangle(0, 0, 1, 1, 2, 0);"
                                        "cursor = gfx_setcursor(1); gfx_r_after = gfx_r;");
    ASSERT_TRUE(instance);
    instance->prepare(48000.0, 64, 2);
    // gfx_lineto, gfx_rectto, gfx_blurto and gfx_setpixel return their first argument; gfx_getchar
    // returns -1; gfx_getsyscol returns grey 240 packed as red + 256 * green + 65536 * blue; the
    // rest return 0, and gfx_r reads 0 after gfx_set(1).
    const std::pair<const char*, double> expected[] = {
        {"lineto", 1.0}, {"lineto3", 4.0}, {"rectto", 6.0}, {"blurto", 8.0}, {"setpixel", 0.25},
        {"getpixel", 0.0}, {"rect", 0.0}, {"line", 0.0}, {"set", 0.0}, {"getchar", -1.0}, {"drop", 0.0},
        {"menu", 0.0}, {"circle", 0.0}, {"triangle", 0.0}, {"cursor", 0.0}, {"gfx_r_after", 0.0},
        {"syscol", 240.0 * 65536 + 240.0 * 256 + 240.0}};
    for (const auto& [name, value] : expected)
        EXPECT_EQ(variable(*instance, name), value) << name;
    // The gfx_getchar call in @init did not make the instance want the keyboard.
    EXPECT_FALSE(instance->wantsKeyboard());
    instance->setDroppedFiles({"x"});
    instance->queueKey('a');  // both ignored: there is no state to take them
}

} // namespace
} // namespace jsfx::testing
