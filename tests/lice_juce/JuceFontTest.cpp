/*
 * Tests the font backend that installJuceFontSystem puts behind createNativeFont. It covers
 * substitution of missing faces, metrics derived from the requested height, agreement between
 * measured and drawn text, and a rendered reference image. The fixture installs the backend before
 * each test. Its make helper turns a face, height, weight and italic flag into a FontRequest. A
 * final test renders glyphs on a second thread while the library's own Graphics draws the same
 * face on the test thread.
 */
#include "lice/Draw.h"
#include "lice/Font.h"
#include "lice/juce/JuceFontSystem.h"

#include "tests/support/GoldenImage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace lice;

class JuceFont : public ::testing::Test {
protected:
    // Runs before every fixture test, so createNativeFont in each test goes through this backend.
    void SetUp() override { installJuceFontSystem(); }

    // Returns whatever createNativeFont yields. The height test expects null for a height of 0 or
    // 100000.
    static std::unique_ptr<NativeFont> make(const std::string& face, int height, int weight = 400,
                                            bool italic = false)
    {
        FontRequest request;
        request.face = face;
        request.height = height;
        request.weight = weight;
        request.italic = italic;
        return createNativeFont(request);
    }
};

TEST_F(JuceFont, MissingFacesGetAnInstalledSubstitute)
{
    struct Case {
        const char* requested;
        const char* family; // the actual face starts with this
    };
    const Case cases[] = {
        {"DejaVu Sans", "DejaVu Sans"},  {"Liberation Serif", "Liberation Serif"},
        {"Arial", "Liberation Sans"},    {"Verdana", "Liberation Sans"},
        {"Courier New", "Liberation Mono"}, {"Consolas", "Liberation Mono"},
        {"Times New Roman", "Liberation Serif"}, {"Georgia", "Liberation Serif"},
        {"", "Liberation Sans"},
    };
    for (const Case& c : cases) {
        // rfind with position 0 tests only for a prefix, so a substitute whose full face name adds
        // a style suffix still matches.
        EXPECT_EQ(substituteFace(c.requested).rfind(c.family, 0), 0u) << c.requested << " -> " << substituteFace(c.requested);
        const auto font = make(c.requested, 14);
        ASSERT_TRUE(font) << c.requested;
        EXPECT_EQ(font->metrics().actualFace.rfind(c.family, 0), 0u)
            << c.requested << " reported as " << font->metrics().actualFace;
    }
}

TEST_F(JuceFont, MetricsFollowTheRequestedHeight)
{
    for (const int height : {8, 12, 20, 40}) {
        const auto font = make("Arial", height);
        ASSERT_TRUE(font);
        const FontMetrics& m = font->metrics();
        // The height may differ from the request by one pixel. Ascent plus descent must fill the
        // cell exactly, and internal leading must be non-negative and below the ascent.
        EXPECT_NEAR(m.height, height, 1) << height;
        EXPECT_EQ(m.ascent + m.descent, m.height);
        EXPECT_GT(m.ascent, m.descent);
        EXPECT_GE(m.internalLeading, 0);
        EXPECT_LT(m.internalLeading, m.ascent);
    }
    EXPECT_FALSE(make("Arial", 0));
    EXPECT_FALSE(make("Arial", 100000));
}

// Liberation Sans's published metrics: ascent 0.905 em, descent 0.212 em, so a cell of height h holds an em
// of h / 1.117 and the internal leading is the rest of the cell.
TEST_F(JuceFont, LiberationSansReportsItsPublishedMetrics)
{
    struct Case {
        int height, ascent, descent, internalLeading;
    };
    // Tracing 200: the em is 200/1.117=179.05, ascent 0.905*179.05=162.04 rounds to 162, descent
    // 37.96 to 38, and leading 200-179.05=20.95 to 21. At height 20 the same steps give 16, 4 and
    // 2.
    const Case cases[] = {{20, 16, 4, 2}, {40, 32, 8, 4}, {100, 81, 19, 10}, {200, 162, 38, 21}};
    for (const Case& c : cases) {
        const auto font = make("Liberation Sans", c.height);
        ASSERT_TRUE(font);
        const FontMetrics& m = font->metrics();
        EXPECT_EQ(m.actualFace, "Liberation Sans");
        EXPECT_EQ(m.height, c.height);
        EXPECT_EQ(m.ascent, c.ascent) << c.height;
        EXPECT_EQ(m.descent, c.descent) << c.height;
        EXPECT_EQ(m.internalLeading, c.internalLeading) << c.height;
    }
}

TEST_F(JuceFont, TextDrawsInsideItsMeasuredBox)
{
    CachedFont font;
    font.setFont(make("DejaVu Sans", 16), fontOwnsNative);
    TextRect box{10, 5, 10, 5};
    const char text[] = "Hog";
    // With textCalcRect the call only measures: it widens box from its (10,5) origin and returns
    // the line height. The 1x1 bitmap just satisfies the parameter.
    const int height = font.drawText(*std::make_unique<MemBitmap>(1, 1), text, 3, box, textCalcRect | textSingleLine);
    EXPECT_EQ(height, font.metrics().height);
    EXPECT_GT(box.right - box.left, 16);
    EXPECT_EQ(box.bottom - box.top, height);

    MemBitmap bitmap(80, 40);
    clear(bitmap, 0);
    font.setTextColor(makePixel(255, 255, 255));
    // The text is drawn from the same (10,5) origin as the measurement, so its ink must land
    // inside the measured box. One column of slack is allowed on each side.
    TextRect at{10, 5, 80, 40};
    font.drawText(bitmap, text, 3, at, textSingleLine | textNoPrefix);
    int inked = 0;
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x)
            if (getPixel(bitmap, x, y) != 0) {
                ++inked;
                EXPECT_TRUE(x >= box.left - 1 && x < box.right + 1 && y >= box.top && y < box.bottom)
                    << "ink at " << x << "," << y;
            }
    EXPECT_GT(inked, 40);
}

TEST_F(JuceFont, RenderedTextMatchesReference)
{
    MemBitmap bitmap(160, 72);
    clear(bitmap, makePixel(24, 24, 32));
    struct Line {
        const char* face;
        int height;
        int weight;
        bool italic;
        int flags;
        const char* text;
    };
    // Only faces and styles that fonts-dejavu-core installs (it has no italics).
    const Line lines[] = {
        {"DejaVu Sans", 14, 400, false, 0, "Velk gfx 123"},
        {"DejaVu Sans", 14, 700, false, fontShadow, "Bold shadow"},
        {"DejaVu Serif", 14, 400, false, fontOutline, "Serif outline"},
        {"DejaVu Sans Mono", 12, 400, false, fontMonochrome, "mono: {x}"},
    };
    // Each drawText returns the height it used, so adding it to top stacks the lines without
    // overlap.
    int top = 2;
    for (const Line& l : lines) {
        CachedFont font;
        font.setFont(make(l.face, l.height, l.weight, l.italic), l.flags | fontOwnsNative);
        font.setTextColor(makePixel(255, 200, 80));
        font.setEffectColor(makePixel(40, 90, 200));
        TextRect r{4, top, 160, 72};
        top += font.drawText(bitmap, l.text, -1, r, textSingleLine | textNoPrefix);
    }
    CachedFont vertical;
    vertical.setFont(make("DejaVu Sans", 12), fontVertical | fontOwnsNative);
    vertical.setTextColor(makePixel(120, 220, 120));
    TextRect r{140, 2, 160, 72};
    vertical.drawText(bitmap, "down", -1, r, textSingleLine);
    // The whole 160x72 bitmap, with the four styled lines and the vertical text, is compared with
    // the stored reference image.
    EXPECT_TRUE(velk::testing::matchesGolden(bitmap, "tests/lice_juce/goldens/juce_text.png", 8));
}

} // namespace

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <thread>

namespace {

using namespace lice;

// The editor draws its own text in DejaVu Sans through JUCE on the message thread while a script's
// @init, on the compile thread, may ask for the same face: each side loads glyphs into typefaces of its
// own. Also run under ThreadSanitizer.
TEST(JuceFontThreads, AScriptFontAndTheEditorDrawTheSameFaceAtOnce)
{
    // This test has no fixture, so it installs the backend itself.
    installJuceFontSystem();
    std::vector<char32_t> codePoints;
    // These are 128 Latin code points plus 56 Greek ones, 184 in all, so the expected count below
    // is 368 glyphs over two weights.
    for (char32_t c = 0x100; c < 0x180; ++c) // Latin Extended-A, none loaded by earlier tests
        codePoints.push_back(c);
    for (char32_t c = 0x391; c < 0x3C9; ++c) // Greek
        codePoints.push_back(c);

    std::atomic<int> scriptGlyphs { 0 };
    std::thread script([&] {
        for (const int weight : { 400, 700 }) {
            FontRequest request;
            request.face = "DejaVu Sans";
            request.height = 15;
            request.weight = weight;
            auto font = createNativeFont(request);
            // A failed assertion here returns only from the thread's lambda. The glyph count check
            // after the join then fails as well.
            ASSERT_TRUE(font);
            for (const char32_t c : codePoints) {
                Glyph glyph;
                if (font->renderGlyph(c, glyph) && glyph.width > 0)
                    scriptGlyphs.fetch_add(1);
            }
        }
    });
    juce::Image image(juce::Image::ARGB, 400, 40, true, juce::SoftwareImageType());
    {
        // The block ends the Graphics object before the image's pixels are counted.
        juce::Graphics g(image);
        g.setColour(juce::Colours::white);
        for (const int style : { juce::Font::plain, juce::Font::bold }) {
            g.setFont(juce::Font("DejaVu Sans", 15.0f, style));
            for (const char32_t c : codePoints)
                g.drawSingleLineText(juce::String::charToString(juce::juce_wchar(c)), 10, 30);
        }
    }
    // The count is read only after the join, once the script thread has finished all its
    // increments.
    script.join();
    EXPECT_EQ(scriptGlyphs.load(), 2 * static_cast<int>(codePoints.size()));
    int inked = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            inked += image.getPixelAt(x, y).getAlpha() != 0 ? 1 : 0;
    EXPECT_GT(inked, 20);
}

} // namespace
