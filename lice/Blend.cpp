#include "lice/Blend.h"

#include <cstring>

namespace lice::detail {

Pixel hsvAdjust(Pixel dest, Pixel source)
{
    // Hue in 0..1535 (six sectors of 256), saturation and value 0..255.
    const int r = redOf(dest);
    const int g = greenOf(dest);
    const int b = blueOf(dest);
    const int maxC = std::max({r, g, b});
    const int minC = std::min({r, g, b});
    const int delta = maxC - minC;
    int hue = 0;
    if (delta > 0) {
        if (maxC == r)
            hue = ((g - b) * 256 / delta + 1536) % 1536;
        else if (maxC == g)
            hue = (b - r) * 256 / delta + 512;
        else
            hue = (r - g) * 256 / delta + 1024;
    }
    int saturation = maxC > 0 ? delta * 255 / maxC : 0;
    int value = maxC;

    hue = (hue + redOf(source) * 6) % 1536;
    saturation = std::min(255, saturation * greenOf(source) / 128);
    value = std::min(255, value * blueOf(source) / 128);

    const int sector = hue >> 8;
    const int f = hue & 255;
    const int p = value * (255 - saturation) / 255;
    const int q = value * (255 * 256 - saturation * f) / (255 * 256);
    const int t = value * (255 * 256 - saturation * (256 - f)) / (255 * 256);
    int outR = value, outG = t, outB = p;
    switch (sector) {
    case 0: outR = value; outG = t; outB = p; break;
    case 1: outR = q; outG = value; outB = p; break;
    case 2: outR = p; outG = value; outB = t; break;
    case 3: outR = p; outG = q; outB = value; break;
    case 4: outR = t; outG = p; outB = value; break;
    default: outR = value; outG = p; outB = q; break;
    }
    return makePixel(outR, outG, outB, alphaOf(dest));
}

void blendColorSpan(Pixel* dest, int count, Pixel color, int weight, int mode)
{
    if (weight <= 0 || count <= 0)
        return;
    const int blend = mode & blendModeMask;
    if (blend == blendCopy) {
        if (weight >= 256) {
            std::fill(dest, dest + count, color);
            return;
        }
        for (int i = 0; i < count; ++i)
            dest[i] = mix(dest[i], color, weight);
        return;
    }
    for (int i = 0; i < count; ++i)
        dest[i] = blendPixel(dest[i], color, weight, blend);
}

void blendSourceSpan(Pixel* dest, const Pixel* source, int count, int weight, int mode)
{
    if (weight <= 0 || count <= 0)
        return;
    const int blend = mode & blendModeMask;
    const bool sourceAlpha = (mode & blitUseSourceAlpha) != 0;
    if (blend == blendCopy && !sourceAlpha) {
        if (weight >= 256) {
            std::memcpy(dest, source, std::size_t(count) * sizeof(Pixel));
            return;
        }
        for (int i = 0; i < count; ++i)
            dest[i] = mix(dest[i], source[i], weight);
        return;
    }
    if (blend == blendCopy) {
        for (int i = 0; i < count; ++i) {
            const Pixel s = source[i];
            const int a = alphaOf(s);
            const int w = (weight * (a + (a >> 7))) >> 8;
            dest[i] = mix(dest[i], s, w);
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        const Pixel s = source[i];
        dest[i] = blendPixel(dest[i], s, sourceAlpha ? withSourceAlpha(weight, s) : weight, blend);
    }
}

} // namespace lice::detail
