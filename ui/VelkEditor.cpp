/*
 * Builds and runs the plug-in window: the constructor wires each button to its action, attaches
 * the bypass button to the bypass parameter and registers rebuildControls as the processor's
 * script-change callback. rebuildControls decides which sliders get a ParamControl, whether the
 * script's drawing or its error strip shows, and the window size, then ends in
 * setControlsExpanded, which sets the viewport's visibility and calls resized. resized splits the
 * window into top bar, content area and status strip, and finishes with layoutControls for the
 * grid. paint re-reads the host, the settings and the editor's text fields on every call rather
 * than caching them.
 */
#include "ui/VelkEditor.h"

#include "jsfx/Instance.h"
#include "plugin/Host.h"
#include "plugin/Language.h"
#include "plugin/PluginProcessor.h"
#include "plugin/Settings.h"
#include "ui/Emblem.h"
#include "ui/Palette.h"

namespace {

constexpr int kTooltipDelayMs = 600;
constexpr int kTopBarHeight = 48;
constexpr int kStatusStripHeight = 26;
constexpr int kMessageStripHeight = 44;
constexpr int kToggleSlotHeight = 24;
constexpr int kBigLoadWidth = 320;
constexpr int kBigLoadHeight = 40;
constexpr int kPanelRowsMin = 1;
constexpr int kPanelRowsMax = 2;

// The escaped literals in this file are UTF-8 byte sequences, so they are read as UTF-8 instead of
// through the plain char constructor.
juce::String utf8(const char* text)
{
    return juce::String::fromUTF8(text);
}

} // namespace

// The returned editor is allocated here and passed to the caller, which takes ownership of it.
juce::AudioProcessorEditor* createVelkEditor(VelkAudioProcessor& processor)
{
    return new VelkEditor(processor);
}

VelkEditor::VelkEditor(VelkAudioProcessor& p)
    : juce::AudioProcessorEditor(p),
      velkProcessor(p),
      tooltipWindow(this, kTooltipDelayMs),
      favouriteButton(utf8("\xe2\x98\x85")),
      browseButton(utf8("\xe2\x96\xbe")),
      bypassButton("BYPASS"),
      aboutButton("?")
{
    // Set before any child is added, so every child picks it up; it is cleared again in the
    // destructor before the member it points to is destroyed.
    setLookAndFeel(&lookAndFeel);
    emblem = makeSmallEmblem();

    loadButton.onClick = [this] { openEffectChooser(); };
    bigLoadButton.onClick = [this] { openEffectChooser(); };
    favouriteButton.onClick = [this] { toggleFavourite(); };
    browseButton.onClick = [this] { showBrowserMenu(); };
    aboutButton.onClick = [this] { showAbout(); };
    languageButton.onClick = [this] { toggleLanguage(); };
    sendButton.onClick = [this] { showSendMenu(); };

    // The click flips the button's state, and the attachment forwards that state to the bypass
    // parameter and mirrors the parameter back onto the button.
    bypassButton.setClickingTogglesState(true);
    bypassAttachment = std::make_unique<juce::ButtonParameterAttachment>(*velkProcessor.bypass, bypassButton);

    for (auto* button : { &loadButton, &favouriteButton, &browseButton, &sendButton, &bypassButton, &languageButton,
                          &aboutButton })
        addAndMakeVisible(button);
    // Added hidden; rebuildControls shows it only while no script is loaded.
    addChildComponent(bigLoadButton);

    // False: the panel is a member of this editor, so the viewport must not delete it.
    controlsViewport.setViewedComponent(&controlsPanel, false);
    // Only a vertical scroll bar: layoutControls always fits the grid to the visible width.
    controlsViewport.setScrollBarsShown(true, false);
    addAndMakeVisible(controlsViewport);

    // Created before setSize below, because the resized call that setSize triggers reads gfxView.
    gfxView = std::make_unique<GfxView>(velkProcessor);
    addChildComponent(*gfxView);

    controlsToggle.onClick = [this] { setControlsExpanded(!controlsExpanded); };
    addChildComponent(controlsToggle);

    updateTexts();

    // Cleared first thing in the destructor, so the processor never calls into a destroyed editor.
    velkProcessor.onScriptChanged = [this] { rebuildControls(); };

    setResizable(true, true);
    setResizeLimits(kMinWidth, kMinHeight, kMaxWidth, kMaxHeight);
    setSize(kDefaultWidth, kDefaultHeight);

    rebuildControls();
    startTimer(kTimerIntervalMs);
}

VelkEditor::~VelkEditor()
{
    // Done first, so a script change arriving during teardown no longer reaches rebuildControls.
    velkProcessor.onScriptChanged = nullptr;
    // A menu follows its button only while the mouse moves; it must not outlive the window. Its late
    // answer finds no window and does nothing.
    if (menuShowing)
        juce::PopupMenu::dismissAllActiveMenus();
    // The look and feel is a member destroyed after this body; clearing it stops this component
    // from keeping a pointer to it.
    setLookAndFeel(nullptr);
}

// ---- texts ------------------------------------------------------------------------------------------

void VelkEditor::updateTexts()
{
    loadButton.setButtonText(pickText("CARGAR", "LOAD"));
    bigLoadButton.setButtonText(pickText("CARGAR UN EFECTO", "LOAD AN EFFECT"));
    loadButton.setTooltip(pickText(
        "Abre un efecto JSFX (.jsfx o sin extensi\xc3\xb3n). Tambi\xc3\xa9n puedes arrastrarlo a la ventana.",
        "Opens a JSFX effect (.jsfx or no extension). You can also drag it onto the window."));
    favouriteButton.setTooltip(pickText("A\xc3\xb1" "ade o quita este efecto de favoritos",
                                        "Adds or removes this effect from favourites"));
    browseButton.setTooltip(pickText("Recientes, favoritos y carpetas de efectos",
                                     "Recent, favourites and effects folders"));
    languageButton.setButtonText(pickText("ES", "EN"));
    // The send button's text depends on more than the language, so it has its own update.
    updateSendButton();
    languageButton.setTooltip(pickText("Idioma: espa\xc3\xb1ol (pulsa para ingl\xc3\xa9s)",
                                       "Language: English (click for Spanish)"));
    controlsToggle.setTooltip(pickText(
        "Todos los sliders del efecto, tambi\xc3\xa9n los que su interfaz no ense\xc3\xb1" "a: para automatizar o "
        "escribir valores",
        "All the effect's sliders, including those its interface hides: to automate them or type values"));
    // Same label as setControlsExpanded sets, so a language change keeps the arrow that matches
    // the panel's state.
    controlsToggle.setButtonText(controlsExpanded ? pickText("CONTROLES \xe2\x96\xb4", "CONTROLS \xe2\x96\xb4")
                                                  : pickText("CONTROLES \xe2\x96\xbe", "CONTROLS \xe2\x96\xbe"));
    repaint();
}

juce::String VelkEditor::currentFilePath() const
{
    return juce::String::fromUTF8(velkProcessor.host.bundle.path.c_str());
}

juce::String VelkEditor::effectTitle() const
{
    const auto& script = velkProcessor.host.script;
    // Nothing loaded gives an empty title; a script without a description gives a placeholder
    // instead.
    if (!script.has_value())
        return {};
    if (script->desc.empty())
        return pickText("(sin nombre)", "(untitled)");
    return juce::String::fromUTF8(script->desc.c_str());
}

juce::String VelkEditor::gfxErrorMessage() const
{
    return pickText("La interfaz del efecto no se puede dibujar (", "The effect's interface can't be drawn (")
           + gfxErrorText
           + pickText("). El efecto suena igual; aqu\xc3\xad est\xc3\xa1n sus controles.",
                      "). The effect still works; its controls are here.");
}

// ---- layout -----------------------------------------------------------------------------------------

void VelkEditor::resized()
{
    const int W = getWidth();
    const int H = getHeight();
    const int top = std::min(H, kTopBarHeight);

    // The buttons, from the right end of the row: {button, width, gap before the next one}.
    {
        // The buttons are placed right to left: right starts at W - 12 and each take moves it left
        // by what it removes from the budget left. With W = 820, the about button spans 780..808,
        // the 4 px gap brings right to 776, and the language button spans 742..776. Once the
        // budget runs out, the remaining buttons get width 0. Rows are 10 px below the bar's top
        // and 10 px above its bottom.
        const int rowHeight = std::max(0, top - 20);
        int left = std::max(0, W - 24);
        int right = 12 + left;
        const auto take = [&](int amount) {
            const int taken = std::min(amount, left);
            left -= taken;
            right -= taken;
            return taken;
        };
        const struct {
            juce::TextButton* button;
            int width;
            int gapAfter;
        } row[] = { { &aboutButton, 28, 4 }, { &languageButton, 34, 6 }, { &bypassButton, 86, 6 },
                    { &sendButton, 86, 6 },  { &browseButton, 28, 4 },   { &favouriteButton, 28, 4 },
                    { &loadButton, 86, 0 } };
        for (const auto& place : row) {
            const int width = take(place.width);
            place.button->setBounds(right, 10, width, rowHeight);
            take(place.gapAfter);
        }
    }

    // Clipped so that a window shorter than the top bar never gives the strip a negative height; h
    // is the content area with 8 px margins above and below.
    const int sh = std::min(H - top, kStatusStripHeight);
    const int w = std::max(0, W - 24);
    int y = top + 8;
    int h = std::max(0, H - top - sh - 16);

    // The toggle's slot is taken from the bottom of the content area: a 22 px button, at most 220
    // wide, centred in the slot, then a 4 px gap above it. The std::min calls keep h from going
    // negative.
    if (showControlsToggle) {
        const int m = std::min(kToggleSlotHeight, h);
        h -= m;
        const int toggleWidth = std::min(w, 220);
        controlsToggle.setBounds(12 + (w - toggleWidth) / 2, y + h + (m - 22) / 2, toggleWidth, 22);
        h -= std::min(4, h);
    }

    int stripHeight = 0;
    // The error strip sits at the top of the content area and pushes everything below it down.
    if (gfxErrorText.isNotEmpty()) {
        stripHeight = std::min(kMessageStripHeight, h);
        messageStripBounds = { 12, y, w, stripHeight };
        y += stripHeight;
        h -= stripHeight;
    } else {
        messageStripBounds = {};
    }

    int drawingHeight = h;
    if (gfxView->isVisible()) {
        // Expanded, the panel takes at most half the area under the drawing: with h = 400 and a
        // two-row panel of 216, r = 200 and the drawing keeps 200. Collapsed, r = 0 and the
        // viewport has zero height.
        const int r = controlsExpanded ? std::min(controlsPanelHeight(), h / 2) : 0;
        drawingHeight = std::max(0, h - r);
        gfxView->setBounds(12, y, w, drawingHeight);
        controlsViewport.setBounds(12, y + h - r, w, r);
    } else {
        controlsViewport.setBounds(12, y, w, h);
    }

    // Runs after the viewport gets its bounds, because it reads the viewport's visible size.
    layoutControls();

    // Centred horizontally; paint draws its prompt 40 px above the button.
    const int bw = std::min(w, kBigLoadWidth);
    bigLoadButton.setBounds(12 + (w - bw) / 2, top + stripHeight + 36 + (drawingHeight - 108) / 2, bw,
                            kBigLoadHeight);
}

void VelkEditor::layoutControls()
{
    // A vertical scroll bar that comes or goes with the panel's new height changes the visible width:
    // one more pass places the controls in the width that is then left.
    for (int pass = 0; pass < 2; ++pass) {
        const int vw = controlsViewport.getMaximumVisibleWidth();
        const int vh = controlsViewport.getHeight();
        // Columns of 100 px share out the spare width: with vw = 796, cols = 7, cw = 113, and x0 =
        // 6 centres each cell in its column.
        const int cols = std::max(1, vw / ParamControl::kCellWidth);
        const int cw = vw / cols;
        const int x0 = (cw - ParamControl::kCellWidth) / 2;
        const int n = controls.size();
        for (int i = 0; i < n; ++i)
            controls[i]->setBounds(x0 + cw * (i % cols), (i / cols) * ParamControl::kCellHeight,
                                   ParamControl::kCellWidth, ParamControl::kCellHeight);
        // Rounded-up row count; the panel is at least as tall as the viewport, so a short grid
        // still fills it.
        const int rows = (n + cols - 1) / cols;
        controlsPanel.setSize(vw, std::max(vh, rows * ParamControl::kCellHeight));
        if (controlsViewport.getMaximumVisibleWidth() == vw)
            break;
    }
}

int VelkEditor::controlsPanelHeight() const
{
    // Estimated from the window width minus the margins, not from the viewport, and clamped to one
    // or two rows, so it is 108 or 216 even with no controls.
    const int cols = std::max(1, (getWidth() - 24) / ParamControl::kCellWidth);
    const int rows = (controls.size() + cols - 1) / cols;
    return std::clamp(rows, kPanelRowsMin, kPanelRowsMax) * ParamControl::kCellHeight;
}

void VelkEditor::setControlsExpanded(bool expanded)
{
    // Only with the drawing shown does the window grow or shrink by the panel's height, so the
    // drawing keeps its size. The result is held within the resize limits.
    if (gfxView->isVisible() && expanded != controlsExpanded) {
        const int change = expanded ? controlsPanelHeight() : -controlsPanelHeight();
        setSize(getWidth(), std::clamp(getHeight() + change, kMinHeight, kMaxHeight));
    }
    controlsExpanded = expanded;
    controlsToggle.setButtonText(expanded ? pickText("CONTROLES \xe2\x96\xb4", "CONTROLS \xe2\x96\xb4")
                                          : pickText("CONTROLES \xe2\x96\xbe", "CONTROLS \xe2\x96\xbe"));
    // Shown when a script is loaded and there is either no drawing or the panel is expanded.
    controlsViewport.setVisible(velkProcessor.host.script.has_value() && (!gfxView->isVisible() || expanded));
    // Called explicitly because the size may not change, and setSize then would not call resized.
    resized();
    repaint();
}

void VelkEditor::rebuildControls()
{
    auto& host = velkProcessor.host;
    // Deletes the old controls, which also removes them from the panel.
    controls.clear(true);
    controls.minimiseStorageOverheads();

    const auto& script = host.script;
    jsfx::Instance* effect = host.uiEffect;
    // The toggle depends only on the script having gfx code; the drawing also needs a UI instance
    // that reports gfx code. Gfx code without either gives the error strip.
    showControlsToggle = script.has_value() && !script->sections[jsfx::kGfxSection].code.empty();
    const bool gfxShown = showControlsToggle && effect != nullptr && effect->hasGfxCode();
    gfxErrorText = showControlsToggle && effect != nullptr && !effect->hasGfxCode()
                       ? translateEelError(juce::String::fromUTF8(effect->gfxError().c_str()))
                       : juce::String();

    if (script.has_value()) {
        for (int i = 0; i < jsfx::kSliderCount; ++i) {
            const auto& slider = script->sliders[(size_t) i];
            // Sliders flagged hidden get a control only when the script has a gfx section, where
            // the toggle's panel is the only place they can be reached.
            if (!slider.defined || (slider.hidden && !showControlsToggle))
                continue;
            auto* control = controls.add(
                std::make_unique<ParamControl>(*velkProcessor.params[(size_t) i], slider, host.fileLists[(size_t) i]));
            // Refreshed before it becomes visible, so it never shows a stale value.
            control->refresh();
            controlsPanel.addAndMakeVisible(control);
        }
    }

    bigLoadButton.setVisible(!script.has_value());
    gfxView->attachEffect();
    gfxView->setVisible(gfxShown);
    controlsToggle.setVisible(showControlsToggle);

    if (gfxShown) {
        const auto size = gfxView->getPreferredSize();
        // The drawing's preferred size plus 24 px of side margins and 118 px for the bars and
        // margins, never below the minimum window size.
        setBounds(getX(), getY(), std::max(kMinWidth, size.x + 24), std::max(kMinHeight, size.y + 118));
    }

    // Forcing false first means the call below resizes nothing: with the drawing shown the request
    // equals this state, and without it the resize branch is skipped.
    controlsExpanded = false;
    setControlsExpanded(!gfxShown);
}

// ---- painting ---------------------------------------------------------------------------------------

void VelkEditor::paint(juce::Graphics& g)
{
    using ui::Palette;
    const int W = getWidth();
    const int H = getHeight();
    const int top = std::min(H, kTopBarHeight);
    const auto& host = velkProcessor.host;

    g.fillAll(Palette::background);
    g.setColour(Palette::panel);
    g.fillRect(0, 0, W, top);

    if (emblem != nullptr)
        emblem->drawWithin(g, juce::Rectangle<float>(10.0f, 10.0f, 28.0f, (float) std::max(0, top - 20)),
                           juce::RectanglePlacement::centred, 1.0f);

    g.setColour(Palette::text);
    g.setFont(makeBoldFont(18.0f));
    g.drawText("VELK", juce::Rectangle<float>(52.0f, 0.0f, 70.0f, (float) top), juce::Justification::centredLeft, true);

    // The title fills the gap between "VELK" and the load button and stops 10 px short of the
    // button.
    const int L = loadButton.getX();
    g.setColour(Palette::dim);
    g.setFont(makeBoldFont(13.0f));
    g.drawText(effectTitle(),
               juce::Rectangle<float>((float) std::min(124, L - 10), 0.0f, (float) std::max(0, L - 134), (float) top),
               juce::Justification::centredLeft, true);

    const juce::String path = currentFilePath();
    // Read from the settings on each paint; the colour is stored as a hex ARGB string under the
    // button's "colour" property.
    const bool favourite = path.isNotEmpty() && loadListSetting("favourites").contains(path, false);
    favouriteButton.getProperties().set(
        "colour", juce::String::toHexString((favourite ? Palette::accent : Palette::dim).getARGB()));

    const int sh = std::min(H - top, kStatusStripHeight);
    g.setColour(Palette::panel);
    g.fillRect(0, H - sh, W, sh);

    g.setColour(Palette::dim);
    g.setFont(ui::makePlainFont(11.0f));
    g.drawText(figuresLine(),
               juce::Rectangle<float>(12.0f, (float) (H - sh), (float) std::max(0, W - 24), (float) std::max(0, sh)),
               juce::Justification::centredLeft, true);

    g.setFont(makeBoldFont(11.0f));
    const juce::Rectangle<float> right(392.0f, (float) (H - sh), (float) std::max(0, std::max(0, W - 24) - 380),
                                       (float) std::max(0, sh));
    // A stem-bus line, when present, takes the right-hand slot instead of the status text.
    if (stemText.isNotEmpty()) {
        g.setColour(stemWarning ? Palette::warning : Palette::accent);
        g.drawText(stemText, right, juce::Justification::centredRight, true);
    } else {
        const bool alarm = host.errorFlag || host.noticeFlag || host.warning.isNotEmpty();
        g.setColour(alarm ? Palette::warning : Palette::dim);
        g.drawText(statusText, right, juce::Justification::centredRight, true);
    }

    if (gfxErrorText.isNotEmpty()) {
        g.setColour(Palette::warning);
        g.setFont(makeBoldFont(12.0f));
        g.drawFittedText(gfxErrorMessage(), messageStripBounds, juce::Justification::centredLeft, 2);
    }

    // With no script, the prompt sits above the big load button; with a script but no controls,
    // the message fills the visible viewport.
    if (!host.script.has_value()) {
        const auto b = bigLoadButton.getBounds();
        g.setColour(Palette::text);
        g.setFont(makeBoldFont(16.0f));
        g.drawText(pickText("Carga un efecto JSFX", "Load a JSFX effect"),
                   juce::Rectangle<float>((float) (b.getX() - 100), (float) (b.getY() - 40),
                                          (float) std::max(0, b.getWidth() + 200), 28.0f),
                   juce::Justification::centred, true);
    } else if (controls.isEmpty() && controlsViewport.isVisible()) {
        g.setColour(Palette::dim);
        g.setFont(makeBoldFont(13.0f));
        g.drawText(pickText("Este efecto no tiene controles", "This effect has no controls"),
                   controlsViewport.getBounds().toFloat(), juce::Justification::centred, true);
    }
}
