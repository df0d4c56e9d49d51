/*
 * Builds one editor control for a script slider: a knob, a combo box or a toggle, chosen from the
 * slider's shape, with only that widget set up. refresh copies the parameter's normalised value
 * into the widget while the updating flag mutes the widget handlers, and the handlers write edits
 * back as normalised values inside host change gestures. A knob drag keeps one gesture open from
 * drag start to drag end; choices, toggles and typed values each send a complete gesture. The
 * control paints its own title, the knob's value text and the dial.
 */
#include "ui/ParamControl.h"

#include "plugin/Language.h"
#include "plugin/VelkParam.h"
#include "ui/Palette.h"

#include <algorithm>
#include <cmath>
#include <cwctype>

namespace {

juce::Font monospacedFont()
{
    return juce::Font(juce::Font::getDefaultMonospacedFontName(), 12.0f, juce::Font::plain);
}

} // namespace

ParamControl::ParamControl(VelkParam& p, const jsfx::Slider& s, const std::vector<std::string>& fileNames)
    : param(&p), slider(s), kind(kindFor(s))
{
    const juce::String hint = "\n" + pickText("Arrastrar · Shift + arrastrar = fino · doble clic = escribir el valor",
                                              "Drag · Shift + drag = fine · double-click = type the value");
    switch (kind) {
    case Kind::Knob:
        buildKnob(hint);
        break;
    case Kind::Choice:
        buildChoice(fileNames);
        break;
    case Kind::Toggle:
        buildToggle();
        break;
    }
}

ParamControl::~ParamControl()
{
    // A control deleted mid-drag (a load rebuilds the panel while the user drags) ends the gesture it
    // began here, before its widgets go: nothing they report while they are destroyed reaches it.
    endKnobGesture();
    knob.onDragStart = nullptr;
    knob.onDragEnd = nullptr;
    knob.onValueChange = nullptr;
    knob.onDoubleClick = nullptr;
}

ParamControl::Kind ParamControl::kindFor(const jsfx::Slider& s)
{
    // A file folder or a choice list wins over any range; only exactly 0 to 1 in steps of 1 is a
    // toggle, so 0 to 1 in steps of 0.5 is a knob.
    if (!s.folder.empty() || !s.choices.empty())
        return Kind::Choice;
    if (s.minimum == 0.0 && s.maximum == 1.0 && s.step == 1.0)
        return Kind::Toggle;
    return Kind::Knob;
}

void ParamControl::buildKnob(const juce::String& hint)
{
    // The knob runs in normalised units with no interval, so refresh can pass the parameter's
    // value to it unchanged.
    knob.setRange(0.0, 1.0, 0.0);
    knob.setRotaryParameters(kStartAngle, kEndAngle, true);
    // Fully transparent: paintDial draws the dial in the knob's bounds, while the knob still takes
    // the mouse.
    knob.setAlpha(0.0f);
    knob.onDoubleClick = [this] { openValueEntry(); };
    knob.onDragStart = [this] { knobDragStarted(); };
    knob.onDragEnd = [this] { knobDragEnded(); };
    knob.onValueChange = [this] { knobValueChanged(); };
    knob.setTooltip(juce::String::fromUTF8(slider.label.c_str()) + hint);
    addAndMakeVisible(knob);

    valueEditor.setJustification(juce::Justification::centred);
    valueEditor.setFont(monospacedFont());
    valueEditor.onReturnKey = [this] { commitValueEntry(); };
    valueEditor.onEscapeKey = [this] { cancelValueEntry(); };
    valueEditor.onFocusLost = [this] { cancelValueEntry(); };
    addChildComponent(valueEditor);
}

void ParamControl::buildChoice(const std::vector<std::string>& fileNames)
{
    const bool fileSlider = !slider.folder.empty();
    const auto& entries = fileSlider ? fileNames : slider.choices;
    // Ids are the entry index plus one and empty entries are skipped, so {"a", "", "c"} gives ids
    // 1 and 3, keeping ids in step with the value grid.
    for (size_t k = 0; k < entries.size(); ++k)
        if (!entries[k].empty())
            choice.addItem(juce::String::fromUTF8(entries[k].c_str()), (int) k + 1);
    if (choice.getNumItems() == 0)
        choice.addItem(fileSlider ? pickText("(sin archivos)", "(no files)") : juce::String("-"), 1);
    choice.onChange = [this] { choiceChanged(); };
    choice.setTooltip(juce::String::fromUTF8(slider.label.c_str()));
    addAndMakeVisible(choice);
}

void ParamControl::buildToggle()
{
    toggle.setButtonText(controlTitle(slider.label));
    toggle.setClickingTogglesState(true);
    toggle.onClick = [this] { toggleClicked(); };
    addAndMakeVisible(toggle);
}

double ParamControl::choiceStep() const
{
    // A step of zero or less counts as 1, so the choice index never divides by zero.
    return slider.step > 0.0 ? slider.step : 1.0;
}

void ParamControl::refresh()
{
    const float v = param->getValue();
    // Unchanged values return at once, so a timer tick costs little for idle controls.
    if (v == lastValue)
        return;
    lastValue = v;
    // While set, the widget handlers return early, so showing a value never writes it back.
    const juce::ScopedValueSetter<bool> writing(updating, true);
    switch (kind) {
    case Kind::Knob:
        knob.setValue(v, juce::dontSendNotification);
        break;
    case Kind::Choice: {
        const double plain = slider.fromNormalised(v);
        // The plain value's step index plus one is the id: minimum 0, step 0.5 and value 1.5 give
        // index 3, id 4.
        choice.setSelectedId((int) std::lround((plain - slider.minimum) / choiceStep()) + 1,
                             juce::dontSendNotification);
        break;
    }
    case Kind::Toggle:
        toggle.setToggleState(slider.fromNormalised(v) >= 0.5, juce::dontSendNotification);
        break;
    }
    repaint();
}

void ParamControl::setValueWithGesture(float normalised)
{
    param->beginChangeGesture();
    param->setValue(normalised);
    param->sendValueChangedMessageToListeners(normalised);
    param->endChangeGesture();
    refresh();
}

// ---- handlers ----------------------------------------------------------------------------------------

void ParamControl::knobDragStarted()
{
    // A drag start without a matching end closes the older gesture first, so begins and ends stay
    // paired.
    endKnobGesture();
    param->beginChangeGesture();
    knobGestureOpen = true;
}

void ParamControl::knobDragEnded()
{
    endKnobGesture();
}

void ParamControl::endKnobGesture()
{
    if (!knobGestureOpen)
        return;
    knobGestureOpen = false;
    param->endChangeGesture();
}

void ParamControl::knobValueChanged()
{
    if (updating)
        return;
    // The parameter always holds a value on the slider's grid; the knob keeps the raw drag position.
    const float onGrid = slider.toNormalised(slider.fromNormalised((float) knob.getValue()));
    param->setValue(onGrid);
    param->sendValueChangedMessageToListeners(onGrid);
    repaint();
}

void ParamControl::openValueEntry()
{
    // The current value in the parameter's own text form, up to 32 characters.
    valueEditor.setText(param->getText(param->getValue(), 32), juce::dontSendNotification);
    valueEditor.setVisible(true);
    if (valueEditor.isShowing())
        valueEditor.grabKeyboardFocus();
    valueEditor.selectAll();
}

void ParamControl::commitValueEntry()
{
    const juce::String typed = valueEditor.getText().trim();
    if (typed.isNotEmpty()) {
        // Commas become points, so "2,5" reads as 2.5; empty text leaves the value as it was.
        const juce::String plain = typed.replaceCharacter(',', '.').replaceCharacter((juce::juce_wchar) 0x2212, '-');
        setValueWithGesture(param->getValueForText(plain));
    }
    valueEditor.setVisible(false);
}

void ParamControl::cancelValueEntry()
{
    valueEditor.setVisible(false);
}

void ParamControl::choiceChanged()
{
    if (updating)
        return;
    // The inverse of refresh: id 4 with minimum 0 and step 0.5 gives plain 1.5.
    const double plain = (choice.getSelectedId() - 1) * choiceStep() + slider.minimum;
    setValueWithGesture(slider.toNormalised(plain));
}

void ParamControl::toggleClicked()
{
    if (updating)
        return;
    setValueWithGesture(toggle.getToggleState() ? 1.0f : 0.0f);
}

// ---- layout and painting -----------------------------------------------------------------------------

ParamControl::Rows ParamControl::rows() const
{
    Rows r {};
    // All sizes are clamped at zero, and the title row takes at most kTitleRow of the inner
    // height.
    r.iw = std::max(0, getWidth() - 2 * kMargin);
    r.ih = std::max(0, getHeight() - 2 * kMargin);
    r.th = std::min(r.ih, kTitleRow);
    r.rest = r.ih - r.th;
    return r;
}

void ParamControl::resized()
{
    const Rows r = rows();
    switch (kind) {
    case Kind::Knob: {
        const int vh = std::min(r.rest, kValueRow);
        // The value row sits at the bottom; the knob is the largest square centred in the height
        // left above it.
        const int kh = r.rest - vh;
        const int side = std::min(r.iw, kh);
        knob.setBounds((r.iw - side) / 2 + kMargin, (kh - side) / 2 + kMargin + r.th, side, side);
        valueEditor.setBounds(kMargin, kMargin + r.th + kh, r.iw, vh);
        break;
    }
    case Kind::Choice: {
        const int a = std::max(0, r.rest - kValueRow);
        choice.setBounds(kMargin, kMargin + r.th + (a - 26) / 2, r.iw, 26);
        break;
    }
    case Kind::Toggle: {
        const int w = getWidth() - 2 * kMargin;
        toggle.setBounds(kMargin + (r.iw - w) / 2, kMargin + (r.ih - 28) / 2, w, 28);
        break;
    }
    }
}

void ParamControl::paint(juce::Graphics& g)
{
    if (kind == Kind::Toggle)
        return;
    const Rows r = rows();
    const juce::Rectangle<int> titleArea = kind == Kind::Choice
        ? juce::Rectangle<int>(choice.getX(), choice.getY() - 20, choice.getWidth(), kTitleRow)
        : juce::Rectangle<int>(kMargin, kMargin, r.iw, r.th);
    g.setColour(ui::Palette::dim);
    g.setFont(makeBoldFont(10.0f));
    g.drawFittedText(controlTitle(slider.label), titleArea, juce::Justification::centred, 1, 0.8f);
    if (kind != Kind::Knob)
        return;

    const int vr = std::min(r.rest, kValueRow);
    g.setColour(ui::Palette::text);
    g.setFont(monospacedFont());
    g.drawText(param->getText(param->getValue(), 24), kMargin, kMargin + r.th + r.rest - vr, r.iw, vr,
               juce::Justification::centred, true);
    paintDial(g);
}

void ParamControl::paintDial(juce::Graphics& g) const
{
    const auto k = knob.getBounds().toFloat();
    const float dx = std::max(0.0f, k.getWidth() - 4.0f);
    const float dy = std::max(0.0f, k.getHeight() - 4.0f);
    const float cx = k.getX() + 2.0f + dx / 2.0f;
    const float cy = k.getY() + 2.0f + dy / 2.0f;
    const float radius = std::min(dx, dy) / 2.0f;
    // The stroke is 13% of the radius but at least 3.5 px, and the arc sits half a stroke inside
    // so the line stays within the 2 px inset.
    const float stroke = std::max(3.5f, 0.13f * radius);
    const float arcRadius = radius - stroke / 2.0f;
    const juce::PathStrokeType strokeType(stroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    const float pointer = kStartAngle + kSweep * (float) knob.getValue();
    // A bipolar slider grows its arc from its zero point.
    const float zero = slider.minimum < 0.0 && 0.0 < slider.maximum ? slider.toNormalised(0.0) : 0.0f;
    const float arcStart = kStartAngle + kSweep * zero;

    juce::Path track;
    track.addCentredArc(cx, cy, arcRadius, arcRadius, 0.0f, kStartAngle, kEndAngle, true);
    g.setColour(ui::Palette::surface);
    g.strokePath(track, strokeType);

    if (pointer != arcStart) {
        juce::Path arc;
        arc.addCentredArc(cx, cy, arcRadius, arcRadius, 0.0f, std::min(arcStart, pointer), std::max(arcStart, pointer),
                          true);
        g.setColour(ui::Palette::accent);
        g.strokePath(arc, strokeType);
    }

    const float body = 1.1f * radius;
    g.setColour(ui::Palette::surface);
    g.fillEllipse(cx - body / 2.0f, cy - body / 2.0f, body, body);

    const float s = std::sin(pointer);
    const float c = std::cos(pointer);
    g.setColour(ui::Palette::text);
    // sin for x and minus cos for y make angle 0 point straight up, as in the arcs' angles; the
    // line runs from 0.18 to 0.52 of the radius.
    g.drawLine(cx + 0.18f * radius * s, cy - 0.18f * radius * c, cx + 0.52f * radius * s, cy - 0.52f * radius * c, 2.0f);
}

// ---- titles ------------------------------------------------------------------------------------------

juce::String toUpperLatin1(const juce::String& text)
{
    juce::String result;
    result.preallocateBytes(text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); !p.isEmpty();) {
        const juce::juce_wchar c = p.getAndAdvance();
        // Code points 0xE0 to 0xFE, 0xF7 excepted, move down by 0x20 with no locale lookup;
        // everything else goes through towupper, which follows the C locale.
        if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
            result += (juce::juce_wchar) (c - 0x20);
        else
            result += (juce::juce_wchar) std::towupper((wint_t) c);
    }
    return result;
}

juce::String controlTitle(const std::string& label)
{
    const juce::String text = juce::String::fromUTF8(label.c_str());
    const int bracket = text.indexOfChar('(');
    if (bracket < 0)
        return toUpperLatin1(text);
    // Text from the first '(' keeps its case, so "Gain (dB)" becomes "GAIN (dB)".
    return toUpperLatin1(text.substring(0, bracket)) + text.substring(bracket);
}
