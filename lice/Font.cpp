/*
 * Turns UTF-8 text into pixels through a cache of per-character coverage masks. createNativeFont
 * asks the installed FontSystem for a font, or falls back to ScaledBuiltinFont, which scales the
 * built-in 8 x 8 character set. CachedFont holds one such font plus effect flags. Its cell method
 * renders each code point once and bakes underline, monochrome, blur, inversion and shadow or
 * outline into a text mask and an optional effect mask, kept until setFont or a cache reset.
 * drawText decodes with nextCodePoint, measures the lines, aligns each line inside the rectangle
 * and hands every cell to drawCell, which blends the effect mask first and the text mask over it,
 * turned for vertical fonts.
 */
#include "lice/Font.h"

#include "lice/Blend.h"
#include "lice/BuiltinFont.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace lice {

namespace {

// Only the pointer is stored, so an installed system must outlive every later createNativeFont
// call.
std::atomic<FontSystem*> installedSystem{nullptr};
// Limit on cached cells; reaching it empties the whole cache rather than evicting single entries.
constexpr std::size_t maxCachedGlyphs = 2048;
const FontMetrics noMetrics;

// The built-in character set scaled to the requested height, for builds without a native font renderer.
class ScaledBuiltinFont : public NativeFont {
public:
    // Requests with a weight of 600 or more are drawn bold, by smearing each glyph one pixel to
    // the right.
    explicit ScaledBuiltinFont(const FontRequest& request)
        : bold_(request.weight >= 600), italic_(request.italic)
    {
        metrics_.height = request.height;
        // Seven eighths of the height lie above the baseline, so a height of 16 gives an ascent of
        // 14 and a descent of 2.
        metrics_.ascent = std::max(1, request.height * 7 / 8);
        metrics_.descent = request.height - metrics_.ascent;
        metrics_.internalLeading = 0;
        metrics_.underline = request.underline;
        metrics_.actualFace = "built-in";
    }

    const FontMetrics& metrics() const override { return metrics_; }

    bool renderGlyph(char32_t codePoint, Glyph& glyph) override
    {
        // Code points above 255 are all drawn as character 0x7F.
        const unsigned char c = codePoint < 256 ? static_cast<unsigned char>(codePoint) : 0x7F;
        const std::uint8_t* rows = builtinGlyph(c);
        const double scale = double(metrics_.height) / 8.0;
        const int extra = bold_ ? 1 : 0;
        // The 8 x 8 source cell is 6 units wide in advance, so a height of 16 (scale 2) gives an
        // advance of 12, or 13 when bold.
        glyph.advance = std::max(1, int(std::lround(6.0 * scale))) + extra;
        glyph.left = 0;
        glyph.top = 0;
        // Italic slant moves the top of a glyph by up to 2 source units, which is why 2 * scale
        // columns are added; at scale 2 that is 4.
        glyph.width = glyph.advance + (italic_ ? int(std::ceil(scale * 2)) : 0);
        glyph.height = metrics_.height;
        glyph.coverage.assign(std::size_t(glyph.width) * glyph.height, 0);
        // 4 x 4 samples per pixel, each looked up in the 8 x 8 glyph.
        for (int y = 0; y < glyph.height; ++y) {
            for (int x = 0; x < glyph.width; ++x) {
                int hits = 0;
                for (int sy = 0; sy < 4; ++sy) {
                    const double fy = (y + (sy + 0.5) / 4) / scale;
                    // The slant shrinks linearly from 2 units at the top row to 0 at the bottom of
                    // the source cell, so upper rows appear shifted right.
                    const double slant = italic_ ? (8.0 - fy) * 0.25 : 0.0;
                    for (int sx = 0; sx < 4; ++sx) {
                        // When bold, a sample also counts if the source pixel one column to its
                        // left is set; the break keeps a sample from being counted twice.
                        for (int b = 0; b <= extra; ++b) {
                            const double fx = (x - b + (sx + 0.5) / 4) / scale - slant;
                            const int gx = int(std::floor(fx));
                            const int gy = int(std::floor(fy));
                            // Bit 7 of each row byte is the leftmost source column.
                            if (gx >= 0 && gx < 8 && gy >= 0 && gy < 8 && (rows[gy] & (0x80 >> gx)) != 0) {
                                ++hits;
                                break;
                            }
                        }
                    }
                }
                // 16 samples map onto 0..255, so 8 hits give 127 and all 16 give 255.
                glyph.coverage[std::size_t(y) * glyph.width + x] = std::uint8_t(hits * 255 / 16);
            }
        }
        return true;
    }

private:
    FontMetrics metrics_;
    bool bold_;
    bool italic_;
};

// Scales a blend weight by an 8-bit coverage; adding the top bit turns 255 into 256, so full
// coverage keeps the weight exactly while 127 gives weight * 127 / 256.
inline int coverageWeight(int weight, int coverage)
{
    return (weight * (coverage + (coverage >> 7))) >> 8;
}

} // namespace

// Decodes one UTF-8 sequence at text[i] (i must be below length) and advances i past it. A bad
// lead byte, a sequence running past length or a missing continuation byte yields the lead byte
// itself and advances by one, so decoding always makes progress.
char32_t nextCodePoint(const char* text, int length, int& i)
{
    const auto byte = [&](int k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    int count = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    if ((lead & 0xE0) == 0xC0) {
        count = 1;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        count = 2;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        count = 3;
        cp = lead & 0x07;
    } else {
        ++i;
        return lead;
    }
    // All count continuation bytes must lie before length, i.e. at indices up to length - 1.
    if (i + count >= length) {
        ++i;
        return lead;
    }
    for (int k = 1; k <= count; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return lead;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    i += count + 1;
    return cp;
}

void installFontSystem(FontSystem& system)
{
    installedSystem.store(&system);
}

std::unique_ptr<NativeFont> createNativeFont(const FontRequest& request)
{
    // Heights outside 1..1024 give no font at all, whichever system is installed.
    if (request.height < 1 || request.height > 1024)
        return nullptr;
    if (FontSystem* system = installedSystem.load())
        return system->createFont(request);
    return std::make_unique<ScaledBuiltinFont>(request);
}

CachedFont::CachedFont() = default;
CachedFont::~CachedFont() = default;

// Cells depend on both the font and the flags, so every cached one is dropped here.
void CachedFont::setFont(std::unique_ptr<NativeFont> font, int flags)
{
    font_ = std::move(font);
    flags_ = flags;
    cells_.clear();
}

const FontMetrics& CachedFont::metrics() const
{
    return font_ ? font_->metrics() : noMetrics;
}

CachedFont::Cell CachedFont::makeCell(char32_t codePoint)
{
    Cell c;
    if (codePoint < 32)
        return c; // controls take no room
    const FontMetrics& m = font_->metrics();
    const int lineHeight = std::max(1, m.height);
    Glyph g;
    // A glyph the font fails to render, or one with sizes outside 0..4096 or too little coverage
    // data, is replaced by a box outline.
    if (!font_->renderGlyph(codePoint, g) || g.width < 0 || g.height < 0 || g.width > 4096 || g.height > 4096
        || g.coverage.size() < std::size_t(g.width) * std::size_t(g.height)) {
        // A box for what the font cannot show.
        g = Glyph{};
        g.advance = std::max(2, lineHeight / 2);
        g.left = 0;
        // Places the box so its bottom sits on the baseline: with a line height of 12 and a
        // descent of 2 it spans rows 2..9, and it is 5 pixels wide for an advance of 6.
        g.top = std::max(0, lineHeight - m.descent - lineHeight * 2 / 3);
        g.width = g.advance - 1;
        g.height = std::max(1, lineHeight * 2 / 3);
        g.coverage.assign(std::size_t(g.width) * g.height, 0);
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x)
                if (x == 0 || y == 0 || x == g.width - 1 || y == g.height - 1)
                    g.coverage[std::size_t(y) * g.width + x] = 255;
    }
    // Bounding these values keeps the box arithmetic below from overflowing int.
    g.advance = std::clamp(g.advance, 0, 4096);
    g.left = std::clamp(g.left, -4096, 4096);
    g.top = std::clamp(g.top, -4096, 4096);

    const bool invert = (flags_ & fontInvert) != 0;
    // Blur, shadow and outline spread one pixel, so the mask gets a one-pixel margin on every
    // side.
    const int pad = (flags_ & (fontBlur | fontShadow | fontOutline)) != 0 ? 1 : 0;
    // The underline sits max(1, lineHeight / 16) rows below the ascent but never below the last
    // row: height 16 with ascent 14 gives row 15.
    const int underlineRow = m.underline ? std::min(lineHeight - 1, m.ascent + std::max(1, lineHeight / 16)) : -1;
    int left = g.left, top = g.top, right = g.left + g.width, bottom = g.top + g.height;
    // The mask box grows to cover the underline across the whole advance, or the whole advance x
    // lineHeight cell when inverting.
    if (invert || underlineRow >= 0) {
        left = std::min(left, 0);
        right = std::max(right, g.advance);
        top = std::min(top, invert ? 0 : underlineRow);
        bottom = std::max(bottom, invert ? lineHeight : underlineRow + 1);
    }
    c.advance = g.advance;
    // An empty box (a space, for example) still yields the cell's advance but no masks, which
    // drawCell skips.
    if (right <= left || bottom <= top)
        return c;
    // left and top are offsets from the pen origin, so a cell can reach before the pen or above
    // the line.
    c.left = left - pad;
    c.top = top - pad;
    c.width = right - left + 2 * pad;
    c.height = bottom - top + 2 * pad;
    const std::size_t size = std::size_t(c.width) * std::size_t(c.height);
    c.text.assign(size, 0);
    // Maps cell coordinates (relative to the pen origin) to an index into a mask of this cell.
    auto at = [&](std::vector<std::uint8_t>& layer, int x, int y) -> std::uint8_t& {
        return layer[std::size_t(y - c.top) * c.width + std::size_t(x - c.left)];
    };
    const bool mono = (flags_ & fontMonochrome) != 0;
    for (int y = 0; y < g.height; ++y) {
        for (int x = 0; x < g.width; ++x) {
            int v = g.coverage[std::size_t(y) * g.width + x];
            if (mono)
                v = v >= 128 ? 255 : 0;
            at(c.text, g.left + x, g.top + y) = std::uint8_t(v);
        }
    }
    if (underlineRow >= 0)
        for (int x = 0; x < g.advance; ++x)
            at(c.text, x, underlineRow) = 255;
    if ((flags_ & fontBlur) != 0) {
        // Reads from a copy so already blurred pixels do not feed into their neighbours; pixels
        // outside the mask count as zero.
        const std::vector<std::uint8_t> sharp = c.text;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                int sum = 0;
                for (int v = -1; v <= 1; ++v)
                    for (int u = -1; u <= 1; ++u) {
                        const int sx = x + u, sy = y + v;
                        if (sx >= 0 && sy >= 0 && sx < c.width && sy < c.height)
                            sum += sharp[std::size_t(sy) * c.width + sx] * (u == 0 ? 2 : 1) * (v == 0 ? 2 : 1);
                    }
                // Weights 1 2 1 / 2 4 2 / 1 2 1 sum to 16, so a fully covered area stays at 255.
                c.text[std::size_t(y) * c.width + x] = std::uint8_t(sum / 16);
            }
        }
    }
    // Inversion runs after blur: inside the advance x lineHeight cell coverage is flipped, and the
    // padding outside it is cleared.
    if (invert) {
        for (int y = c.top; y < c.top + c.height; ++y)
            for (int x = c.left; x < c.left + c.width; ++x) {
                const bool inCell = x >= 0 && x < g.advance && y >= 0 && y < lineHeight;
                at(c.text, x, y) = inCell ? std::uint8_t(255 - at(c.text, x, y)) : 0;
            }
    }
    // The effect mask is built from the finished text mask, so it follows blur and inversion.
    if ((flags_ & (fontShadow | fontOutline)) != 0) {
        c.effect.assign(size, 0);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                int v = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        // The shadow takes the text one pixel right and down; the outline takes
                        // the strongest of all eight neighbours, which includes that same offset.
                        const bool wanted = (dx == 1 && dy == 1) ? (flags_ & (fontShadow | fontOutline)) != 0
                                                                 : (flags_ & fontOutline) != 0 && (dx != 0 || dy != 0);
                        const int sx = x - dx, sy = y - dy;
                        if (wanted && sx >= 0 && sy >= 0 && sx < c.width && sy < c.height)
                            v = std::max(v, int(c.text[std::size_t(sy) * c.width + sx]));
                    }
                c.effect[std::size_t(y) * c.width + x] = std::uint8_t(v);
            }
        }
    }
    return c;
}

// Returns the cached cell, rendering it on first use. The reference is only good until a later
// call that may clear the cache, or until setFont.
const CachedFont::Cell& CachedFont::cell(char32_t codePoint)
{
    auto found = cells_.find(codePoint);
    if (found == cells_.end()) {
        // A text of ever new characters must not grow the cache without end: start it again.
        if (cells_.size() >= maxCachedGlyphs)
            cells_.clear();
        found = cells_.emplace(codePoint, makeCell(codePoint)).first;
    }
    return found->second;
}

// Sums advances per line and reports the widest line and the line count: "ab\ncde" gives 2 lines,
// the width being the larger advance sum of the two.
void CachedFont::measure(const char* text, int length, bool singleLine, long& width, int& lines)
{
    width = 0;
    lines = 1;
    long lineWidth = 0;
    for (int i = 0; i < length;) {
        const char32_t cp = nextCodePoint(text, length, i);
        // With singleLine a newline is measured like any other character, through its control
        // cell.
        if (cp == '\n' && !singleLine) {
            width = std::max(width, lineWidth);
            lineWidth = 0;
            ++lines;
            continue;
        }
        lineWidth += cell(cp).advance;
    }
    width = std::max(width, lineWidth);
}

// Blends a cell with its pen origin at (originX, originY); clip must lie inside the bitmap, since
// only the clip is checked before writing.
void CachedFont::drawCell(Bitmap& bitmap, const Cell& c, long originX, long originY, const TextRect& clip, int weight)
{
    if (c.width == 0 || c.height == 0)
        return;
    // Where one step along the line (a) and one step across it (b) go on the bitmap.
    int ax = 1, ay = 0, bx = 0, by = 1;
    // Top-down vertical text runs down with across pointing left (turned clockwise); bottom-up
    // runs up with across pointing right.
    if ((flags_ & fontVertical) != 0) {
        if ((flags_ & fontBottomUp) != 0) {
            ax = 0, ay = -1, bx = 1, by = 0;
        } else {
            ax = 0, ay = 1, bx = -1, by = 0;
        }
    }
    // Effect first, then text, so the text is drawn over its shadow or outline.
    for (int layer = 0; layer < 2; ++layer) {
        const std::vector<std::uint8_t>& mask = layer == 0 ? c.effect : c.text;
        if (mask.empty())
            continue;
        const Pixel color = layer == 0 ? effectColor_ : textColor_;
        if (ax == 1 && by == 1) {
            // Along rows: each row of the mask cut to the clip once.
            for (int y = 0; y < c.height; ++y) {
                const long py = originY + c.top + y;
                if (py < clip.top || py >= clip.bottom)
                    continue;
                const long left = originX + c.left;
                // from and to are mask columns cut to the clip; from <= to always, so an off-clip
                // row draws nothing.
                const int from = int(std::clamp<long>(clip.left - left, 0, c.width));
                const int to = int(std::clamp<long>(clip.right - left, from, c.width));
                const std::uint8_t* coverage = mask.data() + std::size_t(y) * c.width + from;
                Pixel* out = bitmap.row(int(py)) + (left + from);
                for (int x = 0; x < to - from; ++x)
                    if (coverage[x] != 0)
                        out[x] = detail::blendPixel(out[x], color, coverageWeight(weight, coverage[x]), mode_);
            }
            continue;
        }
        // Turned cells are mapped and clipped pixel by pixel.
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const int coverage = mask[std::size_t(y) * c.width + x];
                if (coverage == 0)
                    continue;
                const long along = c.left + x;
                const long across = c.top + y;
                const long px = originX + ax * along + bx * across;
                const long py = originY + ay * along + by * across;
                if (px < clip.left || px >= clip.right || py < clip.top || py >= clip.bottom)
                    continue;
                Pixel& p = bitmap.row(int(py))[px];
                p = detail::blendPixel(p, color, coverageWeight(weight, coverage), mode_);
            }
        }
    }
}

// Draws text into rect with the given alignment, or with textCalcRect only sets rect's right and
// bottom to the measured size. Returns the height of the text block, capped at 2^30.
int CachedFont::drawText(Bitmap& bitmap, const char* text, int length, TextRect& rect, int textFlags)
{
    // Without a font, a size request collapses rect to zero size and nothing is drawn.
    if (!font_) {
        if ((textFlags & textCalcRect) != 0) {
            rect.right = rect.left;
            rect.bottom = rect.top;
        }
        return 0;
    }
    if (text == nullptr)
        length = 0;
    else if (length < 0)
        length = int(std::min<std::size_t>(std::strlen(text), 1u << 30));
    const int lineHeight = std::max(1, font_->metrics().height);
    const bool singleLine = (textFlags & textSingleLine) != 0;
    const bool vertical = (flags_ & fontVertical) != 0;
    long along = 0;
    int lines = 1;
    // along is the widest line; for vertical fonts it becomes the block's height and the line
    // stack its width.
    measure(text, length, singleLine, along, lines);
    const long across = long(lines) * lineHeight;
    const long boxWidth = vertical ? across : along;
    const long boxHeight = vertical ? along : across;
    if ((textFlags & textCalcRect) != 0) {
        rect.right = int(std::min<long>(long(rect.left) + boxWidth, 1L << 30));
        rect.bottom = int(std::min<long>(long(rect.top) + boxHeight, 1L << 30));
        return int(std::min<long>(boxHeight, 1L << 30));
    }
    const int weight = detail::alphaWeight(alpha_, mode_);
    // The clip is the bitmap, narrowed to rect unless textNoClip is set.
    TextRect clip{0, 0, bitmap.width(), bitmap.height()};
    if ((textFlags & textNoClip) == 0) {
        clip.left = std::max(clip.left, rect.left);
        clip.top = std::max(clip.top, rect.top);
        clip.right = std::min(clip.right, rect.right);
        clip.bottom = std::min(clip.bottom, rect.bottom);
    }
    // A zero weight or an empty clip skips all drawing, yet the block height is still returned.
    if (weight != 0 && clip.left < clip.right && clip.top < clip.bottom) {
        const long rectWidth = long(rect.right) - rect.left;
        const long rectHeight = long(rect.bottom) - rect.top;
        // Each line placed on its own along the line direction, the block of lines across it.
        auto alignAlong = [&](long lineLength, long start, long room, bool toEnd, bool centre) {
            if (toEnd)
                return start + room - lineLength;
            if (centre)
                return start + (room - lineLength) / 2;
            return start;
        };
        const bool horizontalEnd = (textFlags & textRight) != 0;
        const bool horizontalCentre = (textFlags & textCenter) != 0;
        const bool verticalEnd = (textFlags & textBottom) != 0;
        const bool verticalCentre = (textFlags & textVCenter) != 0;
        long lineStart = 0;
        int lineIndex = 0;
        // i runs to length itself so the last line is handled without a trailing newline.
        // Splitting on raw newline bytes matches nextCodePoint, which never takes that byte as
        // part of a sequence.
        for (int i = 0; i <= length; ++i) {
            if (i < length && !(text[i] == '\n' && !singleLine))
                continue;
            long lineLength = 0;
            // Decoding stops at i, so a sequence cannot run into the next line.
            for (int k = int(lineStart); k < i;)
                lineLength += cell(nextCodePoint(text, i, k)).advance;
            if (!vertical) {
                // The block of lines is aligned as a whole, then each line drops by one line
                // height per index.
                const long top = alignAlong(across, rect.top, rectHeight, verticalEnd, verticalCentre)
                                 + long(lineIndex) * lineHeight;
                long pen = alignAlong(lineLength, rect.left, rectWidth, horizontalEnd, horizontalCentre);
                for (int k = int(lineStart); k < i;) {
                    const Cell& c = cell(nextCodePoint(text, i, k));
                    drawCell(bitmap, c, pen, top, clip, weight);
                    pen += c.advance;
                }
            } else {
                // Vertical lines stack as columns from left to right, each lineHeight wide.
                const long column = alignAlong(across, rect.left, rectWidth, horizontalEnd, horizontalCentre)
                                    + long(lineIndex) * lineHeight;
                const long start = alignAlong(lineLength, rect.top, rectHeight, verticalEnd, verticalCentre);
                const bool up = (flags_ & fontBottomUp) != 0;
                // Bottom-up text starts at the far end of its span and moves the pen up by each
                // advance.
                long pen = up ? start + lineLength : start;
                for (int k = int(lineStart); k < i;) {
                    const Cell& c = cell(nextCodePoint(text, i, k));
                    if (up) {
                        drawCell(bitmap, c, column, pen - 1, clip, weight);
                        pen -= c.advance;
                    } else {
                        // The across axis points left here, so the cell's origin is the rightmost
                        // pixel column of its line.
                        drawCell(bitmap, c, column + lineHeight - 1, pen, clip, weight);
                        pen += c.advance;
                    }
                }
            }
            lineStart = i + 1;
            ++lineIndex;
        }
    }
    // Returned even when nothing was drawn, so callers can advance by the block height.
    return int(std::min<long>(boxHeight, 1L << 30));
}

} // namespace lice
