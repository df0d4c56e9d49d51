/*
 * Provides the host parameter that stands for one script slider, together with the number
 * formatting its texts use. The normalised value sits in an atomic. The copied slider description
 * is replaced by bindSlider and read by the name, text, default and conversion calls, each under
 * the spin lock for a single copy or conversion. Outgoing text goes through formatSliderNumber,
 * which picks decimals from the step and adds the separator and minus sign. getValueForText
 * reverses this and accepts choice words, either decimal separator and that minus sign.
 */
#include "plugin/VelkParam.h"

#include "plugin/Language.h"

#include <cmath>

namespace
{

constexpr juce::juce_wchar kMinusSign = 0x2212;

// Decimals needed to show one step, ceil(-log10(step)) clamped to 0..6. The 1e-9 stops an exact
// power of ten from gaining a digit through log10 rounding. For example, step 0.01 gives 2, step
// 0.25 gives ceil(0.602) = 1, and step 0.0001 gives 4.
int decimalsForStep(double step)
{
    if (step >= 1.0)
        return 0;
    // A zero or negative step counts as continuous and gets two decimals.
    if (step <= 0.0)
        return 2;
    const int d = (int) std::ceil(-std::log10(step) - 1e-9);
    return juce::jlimit(0, 6, d);
}

juce::String withSeparator(juce::String text, juce::juce_wchar separator)
{
    // juce::String(double, d) writes '.', so it is swapped only when another separator is asked
    // for.
    return separator == '.' ? text : text.replaceCharacter('.', separator);
}

// True when the value would print as zero at the step's decimals. For example, step 0.1 gives 1
// decimal, so any |value| < 0.05 counts as zero.
bool roundsToZero(double value, double step)
{
    return std::abs(value) < 0.5 * std::pow(10.0, -decimalsForStep(step));
}

} // namespace

juce::String formatSliderNumber(double value, double step, juce::juce_wchar separator)
{
    const int d = decimalsForStep(step);
    // Zero-rounding values are written from 0.0, so -0.004 at step 0.01 becomes "0.00" rather than
    // "−0.00".
    if (roundsToZero(value, step))
        return withSeparator(juce::String(0.0, d), separator);
    // The magnitude is formatted first and the sign prefixed afterwards, so the minus is
    // kMinusSign rather than ASCII '-'.
    auto text = withSeparator(juce::String(std::abs(value), d), separator);
    if (value < 0.0)
        text = juce::String::charToString(kMinusSign) + text;
    return text;
}

// Parameter N gets the ID "sN" with version hint 1 and the bare number as its base name; index
// keeps N for getName.
VelkParam::VelkParam(int number)
    : juce::AudioProcessorParameterWithID(juce::ParameterID { "s" + juce::String(number), 1 }, juce::String(number)),
      index(number)
{
}

VelkParam::~VelkParam() = default;

void VelkParam::bindSlider(const jsfx::Slider* s)
{
    const juce::SpinLock::ScopedLockType guard(lock);
    // Only a defined slider is copied; anything else becomes a default-constructed Slider, and the
    // normalised value is left alone.
    if (s != nullptr && s->defined)
        slider = *s;
    else
        slider = jsfx::Slider {};
}

float VelkParam::getValue() const
{
    return value.load();
}

void VelkParam::setValue(float newValue)
{
    // NaN would make every block treat the parameter as changed; it counts as 0.
    value.store(std::isnan(newValue) ? 0.0f : juce::jlimit(0.0f, 1.0f, newValue));
}

float VelkParam::getDefaultValue() const
{
    const juce::SpinLock::ScopedLockType guard(lock);
    // The default is the bound slider's own default run through its normalisation, so it follows
    // whichever script is bound.
    return slider.toNormalised(slider.defaultValue);
}

juce::String VelkParam::getName(int maximumStringLength) const
{
    // A non-positive length returns an empty name rather than calling substring with such an end.
    if (maximumStringLength <= 0)
        return {};
    juce::String name;
    {
        const juce::SpinLock::ScopedLockType guard(lock);
        // Built as "N: label", with "-" when no slider is defined. The label bytes are decoded as
        // UTF-8 with their explicit length.
        name = juce::String(index) + ": "
               + (slider.defined ? juce::String::fromUTF8(slider.label.data(), (int) slider.label.size())
                                 : juce::String("-"));
    }
    // Cut after the lock is released, so the lock covers only the slider read.
    return name.substring(0, maximumStringLength);
}

juce::String VelkParam::getLabel() const
{
    return {};
}

juce::String VelkParam::getText(float normalisedValue, int maximumStringLength) const
{
    // Read before the lock: the first call may read the settings file.
    const juce::juce_wchar separator = isEnglish() ? '.' : ',';
    // A negative length is treated as zero so substring always gets a valid end.
    const auto maxLength = std::max(0, maximumStringLength);
    const juce::SpinLock::ScopedLockType guard(lock);
    if (!slider.defined)
        return "-";
    const double y = slider.fromNormalised(normalisedValue);
    // Choice index is value minus minimum, rounded. With minimum 1 and choices {a,b,c}, value 2
    // picks "b"; an index outside the list falls through to the number.
    const long i = std::lround(y - slider.minimum);
    if (!slider.choices.empty() && i >= 0 && i < (long) slider.choices.size())
    {
        const auto& choice = slider.choices[(size_t) i];
        return juce::String::fromUTF8(choice.data(), (int) choice.size()).substring(0, maxLength);
    }
    if (roundsToZero(y, slider.step))
        return formatSliderNumber(y, slider.step, separator); // zero is never cut
    return formatSliderNumber(y, slider.step, separator).substring(0, maxLength);
}

float VelkParam::getValueForText(const juce::String& text) const
{
    const juce::SpinLock::ScopedLockType guard(lock);
    // Choice words match case-insensitively and win over numbers; the i-th choice maps to minimum
    // + i before normalising.
    for (size_t i = 0; i < slider.choices.size(); ++i)
    {
        const auto& choice = slider.choices[i];
        if (text.equalsIgnoreCase(juce::String::fromUTF8(choice.data(), (int) choice.size())))
            return slider.toNormalised((double) i + slider.minimum);
    }
    // Other text is trimmed, the minus sign is turned into '-' and any comma into '.', so "−3,5"
    // parses as -3.5.
    const auto number = text.trim()
                            .replace(juce::String::charToString(kMinusSign), "-")
                            .replaceCharacter(',', '.')
                            .getDoubleValue();
    return slider.toNormalised(number);
}

double VelkParam::sliderValueFor(float normalised) const
{
    const juce::SpinLock::ScopedLockType guard(lock);
    return slider.fromNormalised(normalised);
}

float VelkParam::normalisedFor(double sliderValue) const
{
    const juce::SpinLock::ScopedLockType guard(lock);
    return slider.toNormalised(sliderValue);
}

bool VelkParam::isBound() const
{
    const juce::SpinLock::ScopedLockType guard(lock);
    return slider.defined;
}

jsfx::Slider VelkParam::boundSlider() const
{
    const juce::SpinLock::ScopedLockType guard(lock);
    return slider;
}
