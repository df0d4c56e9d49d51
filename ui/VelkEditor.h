#pragma once

#include "ui/DezazezuRaduZivArud.h"
#include "ui/GfxView.h"
#include "ui/ParamControl.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class VelkAudioProcessor;

// The plug-in window. Three bands: the top bar (emblem, "VELK", the effect's name and seven buttons),
// the content area (the big load button, the gfx error strip, the script's drawing and the controls
// panel with the toggle that opens it under the drawing) and the bottom status strip (figures on the
// left, status or stem-bus line on the right). Everything runs on the message thread; the window
// re-reads what it shows from the processor, its Host and the settings file.
class VelkEditor : public juce::AudioProcessorEditor, public juce::FileDragAndDropTarget, public juce::Timer {
public:
    static constexpr int kDefaultWidth = 820;
    static constexpr int kDefaultHeight = 520;
    static constexpr int kMinWidth = 640;
    static constexpr int kMinHeight = 400;
    static constexpr int kMaxWidth = 2400;
    static constexpr int kMaxHeight = 1600;
    static constexpr int kTimerIntervalMs = 33;

    // What the browser menu showed when it opened: its item ids index these copies.
    struct BrowserMenuCapture {
        juce::StringArray recents;
        juce::StringArray favourites;
        juce::String currentPath;
    };

    explicit VelkEditor(VelkAudioProcessor& processor);
    ~VelkEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;
    void timerCallback() override;

    // ---- window (texts, panel) --------------------------------------------------------------------
    void updateTexts();
    int controlsPanelHeight() const;
    void setControlsExpanded(bool expanded);
    // After every applied load, at construction and after a language change: which sliders get a
    // control, whether the drawing shows, and the window size for it.
    void rebuildControls();
    // Places the controls in their grid inside the viewport's visible width.
    void layoutControls();

    // ---- actions ------------------------------------------------------------------------------------
    void openEffectChooser();
    void effectChosen(const juce::FileChooser& finished);
    void loadEffectFile(const juce::File& file);
    void showBrowserMenu();
    BrowserMenuCapture captureBrowserMenu() const;
    juce::PopupMenu buildBrowserMenu(const BrowserMenuCapture& capture) const;
    void handleBrowserMenuResult(int id, const BrowserMenuCapture& capture);
    void chooseEffectsFolder();
    void addEffectsFolder(const juce::FileChooser& finished);
    void setUserRoots(const juce::StringArray& roots);
    void toggleFavourite();
    void showSendMenu();
    juce::PopupMenu buildSendMenu() const;
    void handleSendMenuResult(int id);
    void updateSendButton();
    void toggleLanguage();
    void showAbout();

    // ---- what the window shows ----------------------------------------------------------------------
    // The main file path of the loaded effect; empty when it was never loaded from a file.
    juce::String currentFilePath() const;
    // The left-hand text of the status strip: CPU, latency and channels.
    juce::String figuresLine() const;
    // The effect name of the top bar; empty when nothing is loaded.
    juce::String effectTitle() const;
    // The gfx error strip's whole text.
    juce::String gfxErrorMessage() const;

    // ---- members, in this order (destroyed in reverse) ----------------------------------------------
    VelkAudioProcessor& velkProcessor;
    ui::DezazezuRaduZivArud lookAndFeel;
    juce::TooltipWindow tooltipWindow;
    std::unique_ptr<juce::Drawable> emblem;
    juce::TextButton loadButton;
    juce::TextButton favouriteButton;
    juce::TextButton browseButton;
    juce::TextButton bypassButton;
    juce::TextButton sendButton;
    juce::TextButton languageButton;
    juce::TextButton aboutButton;
    juce::TextButton bigLoadButton;
    std::unique_ptr<juce::ButtonParameterAttachment> bypassAttachment;
    juce::Viewport controlsViewport;
    juce::Component controlsPanel;
    juce::OwnedArray<ParamControl> controls;
    std::unique_ptr<juce::FileChooser> chooser;
    // The about box, owned here so that it closes with the window.
    std::unique_ptr<juce::AlertWindow> aboutBox;
    juce::String statusText;
    std::unique_ptr<GfxView> gfxView;
    juce::String stemText;
    bool stemWarning = false;
    juce::TextButton controlsToggle;
    bool showControlsToggle = false;
    bool controlsExpanded = false;
    juce::String gfxErrorText;
    juce::Rectangle<int> messageStripBounds;
    // The system's own file dialogs; tests use JUCE's built-in dialog, which they can drive.
    bool nativeDialogs = true;
    // A menu of this window is open; closing the window dismisses it.
    bool menuShowing = false;

private:
    void showMenu(juce::PopupMenu menu, juce::Component& target, std::function<void(VelkEditor&, int)> result);
    void launchChooser(const juce::String& title, const juce::File& start, const juce::String& pattern, int flags,
                       void (VelkEditor::*whenDone)(const juce::FileChooser&));

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VelkEditor)
};
