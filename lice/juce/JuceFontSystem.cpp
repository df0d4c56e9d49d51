#include "lice/juce/JuceFontSystem.h"

#include "lice/Font.h"
#include "lice/juce/FaceEmSquare.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>

namespace lice {

namespace {

// JUCE's typefaces load their glyphs without a lock, and fonts are made and drawn on the compile thread
// (@init) as well as on the message thread (frames): every call into JUCE's fonts from here holds this
// lock. Never destroyed, like the fonts that may outlive statics.
std::mutex& juceFontLock()
{
    static std::mutex* const lock = new std::mutex;
    return *lock;
}

// The typefaces of these fonts, one per face and style, made here rather than taken from JUCE's shared
// cache: the editor draws its own text through the cached ones without this lock, so a script asking for
// the editor's face would otherwise load glyphs into the typeface the editor is drawing with. Under the
// lock; never destroyed.
juce::Typeface::Ptr ownTypefaceFor(const juce::Font& font)
{
    static auto* const typefaces = new std::map<std::pair<juce::String, int>, juce::Typeface::Ptr>;
    auto& typeface = (*typefaces)[{font.getTypefaceName(), font.getStyleFlags()}];
    if (typeface == nullptr)
        typeface = juce::Font::getDefaultTypefaceForFont(font);
    return typeface;
}

const juce::StringArray& installedFaces()
{
    static const juce::StringArray faces = juce::Font::findAllTypefaceNames();
    return faces;
}

bool nameHasAny(const juce::String& name, std::initializer_list<const char*> words)
{
    for (const char* w : words)
        if (name.containsIgnoreCase(w))
            return true;
    return false;
}

class JuceNativeFont : public NativeFont {
public:
    // Made under the lock (createFont).
    JuceNativeFont(const juce::Font& font, bool underline)
        : font_(font)
    {
        metrics_.ascent = int(std::lround(font_->getAscent()));
        metrics_.descent = int(std::lround(font_->getDescent()));
        metrics_.height = std::max(1, metrics_.ascent + metrics_.descent);
        metrics_.underline = underline;
        const juce::Typeface::Ptr typeface = font_->getTypefacePtr();
        // The room above the em square inside the cell, as Windows reports it. Where the face's file gives
        // no em size, JUCE's points value stands in for it.
        const std::optional<float> emShare =
            typeface != nullptr ? emShareOfHeight(typeface->getName(), typeface->getStyle()) : std::nullopt;
        const float em = emShare ? font_->getHeight() * *emShare : font_->getHeightInPoints();
        metrics_.internalLeading = std::max(0, int(std::lround(font_->getHeight() - em)));
        metrics_.actualFace = (typeface != nullptr ? typeface->getName() : font_->getTypefaceName()).toStdString();
    }

    ~JuceNativeFont() override
    {
        const std::lock_guard<std::mutex> guard(juceFontLock());
        font_.reset();
    }

    const FontMetrics& metrics() const override { return metrics_; }

    bool renderGlyph(char32_t codePoint, Glyph& glyph) override
    {
        const std::lock_guard<std::mutex> guard(juceFontLock());
        const juce::String text = juce::String::charToString(juce::juce_wchar(codePoint));
        juce::GlyphArrangement arrangement;
        arrangement.addLineOfText(*font_, text, 0.0f, float(metrics_.ascent));
        if (arrangement.getNumGlyphs() == 0)
            return false;
        glyph.advance = std::max(0, int(std::lround(font_->getStringWidthFloat(text))));
        juce::Path path;
        arrangement.createPath(path);
        const juce::Rectangle<int> box = path.getBounds().getSmallestIntegerContainer();
        if (path.isEmpty() || box.isEmpty()) {
            glyph.left = glyph.top = glyph.width = glyph.height = 0;
            glyph.coverage.clear();
            return true; // a blank, only its advance matters
        }
        if (box.getWidth() > 4096 || box.getHeight() > 4096)
            return false;
        juce::Image image(juce::Image::SingleChannel, box.getWidth(), box.getHeight(), true,
                          juce::SoftwareImageType());
        {
            juce::Graphics g(image);
            g.setColour(juce::Colours::white);
            g.fillPath(path, juce::AffineTransform::translation(float(-box.getX()), float(-box.getY())));
        }
        glyph.left = box.getX();
        glyph.top = box.getY();
        glyph.width = box.getWidth();
        glyph.height = box.getHeight();
        glyph.coverage.resize(std::size_t(glyph.width) * glyph.height);
        const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < glyph.height; ++y)
            for (int x = 0; x < glyph.width; ++x)
                glyph.coverage[std::size_t(y) * glyph.width + x] = *pixels.getPixelPointer(x, y);
        return true;
    }

private:
    std::optional<juce::Font> font_;  // released under the lock
    FontMetrics metrics_;
};

class JuceFontSystem : public FontSystem {
public:
    std::unique_ptr<NativeFont> createFont(const FontRequest& request) override
    {
        const std::lock_guard<std::mutex> guard(juceFontLock());
        const juce::String face = juce::String::fromUTF8(substituteFace(request.face).c_str());
        int style = juce::Font::plain;
        if (request.weight >= 600)
            style |= juce::Font::bold;
        if (request.italic)
            style |= juce::Font::italic;
        const juce::Typeface::Ptr typeface = ownTypefaceFor(juce::Font(face, float(request.height), style));
        if (typeface == nullptr || typeface->getName().isEmpty())
            return nullptr;
        return std::make_unique<JuceNativeFont>(juce::Font(typeface).withHeight(float(request.height)),
                                                request.underline);
    }
};

} // namespace

std::string substituteFace(const std::string& requested)
{
    const juce::StringArray& faces = installedFaces();
    const juce::String name = juce::String::fromUTF8(requested.c_str());
    const int found = faces.indexOf(name, true);
    if (found >= 0)
        return faces[found].toStdString();
    static const char* const sans[] = {"Liberation Sans", "DejaVu Sans"};
    static const char* const serif[] = {"Liberation Serif", "DejaVu Serif"};
    static const char* const mono[] = {"Liberation Mono", "DejaVu Sans Mono"};
    const char* const* candidates = sans;
    if (nameHasAny(name, {"mono", "courier", "consol", "console", "fixed", "terminal", "typewriter", "code"}))
        candidates = mono;
    else if (!name.containsIgnoreCase("sans")
             && nameHasAny(name, {"serif", "times", "georgia", "garamond", "cambria", "palatino", "book", "roman"}))
        candidates = serif;
    for (int i = 0; i < 2; ++i)
        if (faces.contains(candidates[i], true))
            return candidates[i];
    return juce::Font::getDefaultSansSerifFontName().toStdString();
}

void installJuceFontSystem()
{
    static std::once_flag once;
    std::call_once(once, [] {
        static JuceFontSystem system;
        installFontSystem(system);
    });
}

} // namespace lice
