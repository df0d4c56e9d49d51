/*
 * Runs a script's @gfx section as a component. Each 33 ms tick re-binds the view when the Host
 * shows another effect, gathers size, scale, mouse, modifiers and wheel into one frame input, runs
 * one frame and copies its pixels into an image that paint stretches over the view. Mouse handlers
 * only record state for the next frame, while keys and dropped files go to the effect at once.
 * inFrame and frameEffect mark a running frame, so the timer ticks of a menu's modal loop return
 * early and re-attaching leaves the running effect's callbacks alone.
 */
#include "ui/GfxView.h"

#include "jsfx/Instance.h"
#include "plugin/PluginProcessor.h"

#include <cwctype>
#include <utility>
#include <vector>

namespace {

// A key name packed into an integer, first letter in the highest byte: "up" is 'u' << 8 | 'p'.
constexpr std::int32_t packed(const char* letters)
{
    // Each letter moves the earlier ones up a byte, so only names of up to four letters fit in the
    // 32-bit result, as all names in the key table do.
    std::int32_t value = 0;
    for (; *letters != 0; ++letters)
        value = value * 256 + static_cast<unsigned char>(*letters);
    return value;
}

void removeCallbacks(jsfx::Instance& effect)
{
    effect.setHostCallbacks(jsfx::HostCallbacks {});
}

} // namespace

GfxView::GfxView(VelkAudioProcessor& p) : processor(&p)
{
    setWantsKeyboardFocus(true);
    setOpaque(true);
    attachEffect();
    startTimer(kFrameIntervalMs);
}

GfxView::~GfxView()
{
    stopTimer();
    // A frame's callbacks stay while it runs: one of them may be the code that is running. They reach
    // this view through a weak reference and do nothing once it is gone.
    detachEffect();
    // Deleted from inside a frame's menu: closing the open menus lets the modal loop return to the
    // frame, which then finds the view gone through its SafePointer.
    if (inFrame)
        juce::PopupMenu::dismissAllActiveMenus();
    frameImage = {};
}

jsfx::Instance* GfxView::currentEffect() const
{
    auto* effect = processor->host.uiEffect;
    // An effect without compiled @gfx code counts as none: no frames, keys or drops reach it.
    return effect != nullptr && effect->hasGfxCode() ? effect : nullptr;
}

juce::Point<int> GfxView::getPreferredSize() const
{
    if (const auto* effect = currentEffect(); effect != nullptr && effect->gfxWidth() > 0 && effect->gfxHeight() > 0)
        return { effect->gfxWidth(), effect->gfxHeight() };
    return { 640, 400 };
}

void GfxView::detachEffect()
{
    if (attachedEffect == nullptr)
        return;
    // The running frame's effect keeps its callbacks; timerCallback removes them once that frame
    // has returned.
    if (attachedEffect != frameEffect)
        removeCallbacks(*attachedEffect);
    // std::exchange clears attachedEffect before the release call, so the view never keeps a
    // pointer the Host is free to delete.
    processor->host.releaseViewedEffect(std::exchange(attachedEffect, nullptr));
}

void GfxView::attachEffect()
{
    detachEffect();
    attachedEffect = currentEffect();
    frameImage = {};
    if (attachedEffect == nullptr)
        return;
    // Held until the view lets go: the Host may stop showing the effect before this view is re-attached.
    processor->host.holdViewedEffect(attachedEffect);
    if (attachedEffect != frameEffect) {
        // The weak pointer turns null when the view is deleted, so the callbacks then answer 0 or
        // do nothing.
        const juce::Component::SafePointer<GfxView> self(this);
        jsfx::HostCallbacks callbacks;
        callbacks.showMenu = [self](const std::string& text, std::int32_t x, std::int32_t y) -> std::int32_t {
            return self != nullptr ? self->showMenu(text, x, y) : 0;
        };
        callbacks.setCursor = [self](std::int32_t id) {
            if (self != nullptr)
                self->setCursor(id);
        };
        attachedEffect->setHostCallbacks(std::move(callbacks));
    }
    updateViewState();
}

void GfxView::updateViewState()
{
    auto* effect = currentEffect();
    if (effect == nullptr)
        return;
    effect->viewFocused().store(hasKeyboardFocus(true));
    effect->viewShowing().store(isShowing());
}

// ---- frames ----------------------------------------------------------------------------------------------

jsfx::GfxFrameInput GfxView::frameInput()
{
    const auto mods = juce::ModifierKeys::currentModifiers;
    jsfx::GfxFrameInput input;
    input.width = getWidth();
    input.height = getHeight();
    input.scale = juce::Component::getApproximateScaleFactorForComponent(this);
    input.mouseX = mousePosition.x;
    input.mouseY = mousePosition.y;
    // Modifiers are read now, at frame time, while the buttons are the ones the last mouse event
    // stored.
    input.mouseCap = mouseButtons + (mods.isCtrlDown() ? jsfx::kMouseCtrl : 0)
                     + (mods.isShiftDown() ? jsfx::kMouseShift : 0) + (mods.isAltDown() ? jsfx::kMouseAlt : 0);
    input.wheel = wheel[0];
    input.hwheel = wheel[1];
    // The wheel total gathered since the last frame goes to this frame only, then starts again
    // from zero.
    wheel[0] = wheel[1] = 0.0;
    return input;
}

void GfxView::timerCallback()
{
    // A frame of this view is still running: its menu's modal loop lets the timer fire inside it.
    if (inFrame)
        return;
    jsfx::Instance* const effect = currentEffect();
    if (effect != attachedEffect)
        attachEffect();
    // Hidden or empty views skip the frame but have still re-attached above, so the callbacks
    // follow the shown effect.
    if (effect == nullptr || !isVisible() || getWidth() <= 0 || getHeight() <= 0)
        return;

    const jsfx::GfxFrameInput input = frameInput();
    const juce::Component::SafePointer<GfxView> self(this);
    inFrame = true;
    // Set before the frame so re-entrant timer ticks return early and attachEffect leaves this
    // effect's callbacks in place.
    frameEffect = effect;
    std::int32_t width = 0, height = 0, rowSpan = 0;
    const std::uint32_t* pixels = effect->runGfxFrame(input, width, height, rowSpan);
    // The view was deleted inside the frame, from its menu's modal loop, so no member may be
    // touched.
    if (self == nullptr)
        return;
    inFrame = false;
    frameEffect = nullptr;

    // Re-attached while the frame ran (a load applied during its menu): the effect is no longer shown.
    // It is still alive here, since the Host deletes effects only from its own timer.
    if (effect != attachedEffect) {
        removeCallbacks(*effect);
        return;
    }
    // exchange reads and clears the flag in one step, so each batch of slider changes made by the
    // script is pushed once.
    if (effect->gfxSlidersChanged().exchange(false))
        processor->pushChangedSliders(*effect);
    if (pixels != nullptr && width > 0 && height > 0) {
        copyFrame(pixels, width, height, rowSpan);
        repaint();
    }
}

void GfxView::copyFrame(const std::uint32_t* topRow, int width, int height, int rowSpan)
{
    // A new image is made only when the frame size changes; otherwise the old one is overwritten
    // in place.
    if (!frameImage.isValid() || frameImage.getWidth() != width || frameImage.getHeight() != height)
        frameImage = juce::Image(juce::Image::ARGB, width, height, false, juce::NativeImageType());
    // The frame's pixels have the image's layout (blue in the low byte, alpha in the high byte).
    const juce::Image::BitmapData data(frameImage, juce::Image::BitmapData::writeOnly);
    // Rows are copied one by one from the source, whose row stride is rowSpan, into each
    // destination line pointer of the bitmap.
    jsfx::copyFrameOpaque(topRow, rowSpan, width, height,
                          [&](int y) { return reinterpret_cast<std::uint32_t*>(data.getLinePointer(y)); });
}

void GfxView::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black);
    if (frameImage.isValid())
        g.drawImage(frameImage, getLocalBounds().toFloat());
}

// ---- mouse -----------------------------------------------------------------------------------------------

void GfxView::storeMouse(const juce::MouseEvent& event)
{
    mousePosition = event.getPosition();
    mouseButtons = (event.mods.isLeftButtonDown() ? jsfx::kMouseLeft : 0)
                   + (event.mods.isRightButtonDown() ? jsfx::kMouseRight : 0)
                   + (event.mods.isMiddleButtonDown() ? jsfx::kMouseMiddle : 0);
}

void GfxView::mouseMove(const juce::MouseEvent& event)
{
    storeMouse(event);
}

void GfxView::mouseDown(const juce::MouseEvent& event)
{
    if (isShowing())
        grabKeyboardFocus();
    storeMouse(event);
}

void GfxView::mouseDrag(const juce::MouseEvent& event)
{
    storeMouse(event);
}

void GfxView::mouseUp(const juce::MouseEvent& event)
{
    mousePosition = event.getPosition();
    // JUCE's mouse-up event still lists the released button among its modifiers, so the buttons
    // are cleared here instead of read.
    mouseButtons = 0;
}

void GfxView::mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& details)
{
    storeMouse(event);
    // One step per event, whatever its size.
    if (details.deltaY != 0.0f)
        wheel[0] += details.deltaY > 0.0f ? 120.0 : -120.0;
    if (details.deltaX != 0.0f)
        wheel[1] += details.deltaX > 0.0f ? 120.0 : -120.0;
}

// ---- keys and focus --------------------------------------------------------------------------------------

std::int32_t GfxView::keyCodeFor(const juce::KeyPress& key)
{
    using K = juce::KeyPress;
    const int code = key.getKeyCode();
    const std::pair<int, std::int32_t> named[] = {
        { K::backspaceKey, 8 },           { K::tabKey, 9 },
        { K::returnKey, 13 },             { K::escapeKey, 27 },
        { K::pageUpKey, packed("pgup") }, { K::pageDownKey, packed("pgdn") },
        { K::endKey, packed("end") },     { K::homeKey, packed("home") },
        { K::leftKey, packed("left") },   { K::upKey, packed("up") },
        { K::rightKey, packed("rght") },  { K::downKey, packed("down") },
        { K::insertKey, packed("ins") },  { K::deleteKey, packed("del") },
        { K::F1Key, packed("f1") },       { K::F2Key, packed("f2") },
        { K::F3Key, packed("f3") },       { K::F4Key, packed("f4") },
        { K::F5Key, packed("f5") },       { K::F6Key, packed("f6") },
        { K::F7Key, packed("f7") },       { K::F8Key, packed("f8") },
        { K::F9Key, packed("f9") },       { K::F10Key, packed("f10") },
        { K::F11Key, packed("f11") },     { K::F12Key, packed("f12") },
    };
    for (const auto& [keyCode, value] : named)
        if (code == keyCode)
            return value;
    // With Ctrl, a letter becomes its control code whatever its case: Ctrl+a gives 'A' (65) minus
    // 64, that is 1, and Ctrl+Z gives 26.
    const bool letter = (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z');
    if (letter && key.getModifiers().isCtrlDown())
        return (std::int32_t) std::towupper((wint_t) code) - 64;
    // Any other key sends its text character, which is 0 for keys that type nothing, so keyPressed
    // ignores them.
    return (std::int32_t) key.getTextCharacter();
}

bool GfxView::keyPressed(const juce::KeyPress& key)
{
    jsfx::Instance* effect = currentEffect();
    if (effect == nullptr || !effect->wantsKeyboard())
        return false;
    const std::int32_t value = keyCodeFor(key);
    if (value == 0)
        return false;
    // A full queue drops the key, which still counts as taken.
    effect->queueKey(value);
    return true;
}

void GfxView::focusGained(FocusChangeType)
{
    updateViewState();
}

void GfxView::focusLost(FocusChangeType)
{
    updateViewState();
}

// ---- dropped files ---------------------------------------------------------------------------------------

bool GfxView::isInterestedInFileDrag(const juce::StringArray&)
{
    const jsfx::Instance* effect = currentEffect();
    // A plain text search of the @gfx source for the function name decides, before any file is
    // looked at.
    return effect != nullptr
           && effect->script().sections[jsfx::kGfxSection].code.find("gfx_getdropfile") != std::string::npos;
}

void GfxView::filesDropped(const juce::StringArray& files, int x, int y)
{
    jsfx::Instance* effect = currentEffect();
    if (effect == nullptr)
        return;
    std::vector<std::string> paths;
    paths.reserve((size_t) files.size());
    for (const auto& file : files)
        paths.push_back(file.toStdString());
    effect->setDroppedFiles(paths);
    mousePosition = { x, y };
}

// ---- menus and cursors -----------------------------------------------------------------------------------

juce::PopupMenu GfxView::buildMenu(const std::string& text)
{
    struct OpenMenu {
        juce::PopupMenu menu;
        juce::String title;
    };
    // A stack of menus still being filled, the root at the front; closeInnermost folds the top one
    // into its parent as a submenu titled by its opening item.
    std::vector<OpenMenu> open(1);
    const auto closeInnermost = [&open] {
        OpenMenu inner = std::move(open.back());
        open.pop_back();
        open.back().menu.addSubMenu(inner.title, std::move(inner.menu), true);
    };

    int itemCount = 0;
    for (std::size_t start = 0;;) {
        const std::size_t bar = text.find('|', start);
        const std::size_t end = bar == std::string::npos ? text.size() : bar;
        bool opens = false, closes = false, ticked = false, greyed = false;
        std::size_t k = start;
        // Leading marker characters are read in any order and stop at the first other character,
        // which starts the label.
        for (; k < end; ++k) {
            const char c = text[k];
            if (c == '>')
                opens = true;
            else if (c == '<')
                closes = true;
            else if (c == '!')
                ticked = true;
            else if (c == '#')
                greyed = true;
            else
                break;
        }
        const juce::String label = juce::String::fromUTF8(text.data() + k, (int) (end - k));
        if (opens) {
            open.push_back({ {}, label });
        } else if (label.isNotEmpty() || closes) {
            // A '<' item with an empty label still becomes an item, and at root level it closes
            // nothing. "A|>Sub|x|<y|B" gives A as 1, x as 2 and y as 3 inside Sub, then B as 4 in
            // the root.
            open.back().menu.addItem(++itemCount, label, !greyed, ticked);
            if (closes && open.size() > 1)
                closeInnermost();
        } else {
            open.back().menu.addSeparator();
        }
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    // Submenus still open at the end of the text are folded in, innermost first.
    while (open.size() > 1)
        closeInnermost();
    return std::move(open.front().menu);
}

int GfxView::showMenu(const std::string& menuText, int x, int y)
{
    juce::PopupMenu menu = buildMenu(menuText);
    // The script gives framebuffer pixels; a high-resolution frame is larger than the view it fills.
    if (frameImage.isValid() && (frameImage.getWidth() != getWidth() || frameImage.getHeight() != getHeight())) {
        // The 64-bit product avoids overflow; a 1280 x 800 frame in a 640 x 400 view maps x 600 to
        // 300.
        x = (int) ((std::int64_t) x * getWidth() / frameImage.getWidth());
        y = (int) ((std::int64_t) y * getHeight() / frameImage.getHeight());
    }
    const auto area = localAreaToGlobal(juce::Rectangle<int>(x, y, 1, 1));
    // A copy: the view may be deleted while the menu is open.
    if (const MenuRunner runner = menuRunner)
        return runner(menu, area);
    // Without a runner the framework's modal menu runs here, inside the frame.
    return menu.showMenu(juce::PopupMenu::Options().withTargetScreenArea(area));
}

juce::MouseCursor::StandardCursorType GfxView::cursorForId(int cursorId)
{
    using C = juce::MouseCursor;
    switch (cursorId) {
    case 32513: return C::IBeamCursor;
    case 32514: return C::WaitCursor;
    case 32515: return C::CrosshairCursor;
    case 32642: return C::TopLeftCornerResizeCursor;
    case 32643: return C::TopRightCornerResizeCursor;
    case 32644: return C::LeftRightResizeCursor;
    case 32645: return C::UpDownResizeCursor;
    case 32646: return C::UpDownLeftRightResizeCursor;
    case 32649: return C::PointingHandCursor;
    default: return C::NormalCursor;
    }
}

void GfxView::setCursor(int cursorId)
{
    setMouseCursor(juce::MouseCursor(cursorForId(cursorId)));
}
