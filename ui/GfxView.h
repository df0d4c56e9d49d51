#pragma once

#include "jsfx/GfxFrame.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <string>

class VelkAudioProcessor;
namespace jsfx {
class Instance;
}

// The surface a script's @gfx section draws its own interface on. Every 33 ms it runs one @gfx frame of
// the effect the editor shows, on the message thread, handing it the view's size, display scale, mouse,
// buttons, modifier keys and wheel, and copies the frame's pixels into an image painted stretched over
// the view. Keys go to the script's key queue once the script reads keys; dropped files go to the script
// when its @gfx code asks for them. The view lends the effect two callbacks: popup menus (gfx_showmenu)
// and mouse cursors (gfx_setcursor).
//
// Hand-over: the view holds the effect it is attached to in the Host (holdViewedEffect) until it re-attaches
// or is deleted, so the Host never deletes it while the view may still touch it, even when the shown
// effect changed since; the Host never deletes an effect while one of its frames runs either. A
// frame's menu runs a modal loop inside the frame, so a re-attach or the view's deletion can happen
// while the frame is on the stack: the running effect's callbacks then stay in place until the frame
// has returned, and the callbacks reach the view only through a weak reference.
class GfxView : public juce::Component, public juce::FileDragAndDropTarget, public juce::Timer {
public:
    static constexpr int kFrameIntervalMs = 33;

    // Shows a built menu at a screen rectangle and returns the chosen id, 0 when dismissed.
    using MenuRunner = std::function<int(const juce::PopupMenu& menu, juce::Rectangle<int> screenArea)>;

    explicit GfxView(VelkAudioProcessor& processor);
    ~GfxView() override;

    // (Re)binds the view to the current effect: removes the callbacks from the effect it was attached to
    // and installs them in the current one.
    void attachEffect();
    // The shown effect when its @gfx code compiled, else null.
    jsfx::Instance* currentEffect() const;
    // The script's @gfx size when it gives both, else 640 x 400.
    juce::Point<int> getPreferredSize() const;
    // Tells the current effect whether the view has the keyboard focus and is showing.
    void updateViewState();

    // gfx_showmenu: builds the menu of the text, shows it at (x, y) of the frame (mapped onto the view when
    // a high-resolution frame is larger than the view), returns the chosen id.
    int showMenu(const std::string& menuText, int x, int y);
    // gfx_setcursor: the standard cursor for a Windows cursor id.
    void setCursor(int cursorId);
    // The popup menu of a gfx_showmenu text: items separated by "|", each led by any of the markers ">"
    // (opens a submenu titled by the item), "<" (the item closes the submenu), "!" (ticked), "#"
    // (greyed out); an empty item is a separator. Item ids run from 1 over all items in text order.
    static juce::PopupMenu buildMenu(const std::string& menuText);
    static juce::MouseCursor::StandardCursorType cursorForId(int cursorId);
    // The value gfx_getchar receives for a key press; 0 for a key without one.
    static std::int32_t keyCodeFor(const juce::KeyPress& key);

    void mouseMove(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void focusGained(FocusChangeType cause) override;
    void focusLost(FocusChangeType cause) override;

    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    // One frame, as the timer runs it.
    void timerCallback() override;

    // How menus are shown; by default the framework's modal popup menu. Tests answer in its place.
    MenuRunner menuRunner;

    VelkAudioProcessor* const processor;
    juce::Image frameImage;
    juce::Point<int> mousePosition;
    std::int32_t mouseButtons = 0;
    double wheel[2] = { 0.0, 0.0 }; // vertical, horizontal; 120 per step
    jsfx::Instance* attachedEffect = nullptr;
    bool inFrame = false;

private:
    // Removes the callbacks from the attached effect (unless its frame is running) and lets the Host have it.
    void detachEffect();
    void storeMouse(const juce::MouseEvent& event);
    jsfx::GfxFrameInput frameInput();
    void copyFrame(const std::uint32_t* topRow, int width, int height, int rowSpan);

    // The effect whose frame is running. Its callbacks are never replaced during the frame (one of them
    // may be running); they are removed after it when the view was re-attached meanwhile.
    jsfx::Instance* frameEffect = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GfxView)
};
