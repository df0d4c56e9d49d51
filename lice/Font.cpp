#include "lice/Font.h"

#include <atomic>

namespace lice {

namespace {

std::atomic<FontSystem*> installedSystem{nullptr};
const FontMetrics noMetrics;

} // namespace

void installFontSystem(FontSystem& system)
{
    installedSystem.store(&system);
}

std::unique_ptr<NativeFont> createNativeFont(const FontRequest& request)
{
    if (request.height < 1 || request.height > 1024)
        return nullptr;
    if (FontSystem* system = installedSystem.load())
        return system->createFont(request);
    return nullptr;
}

CachedFont::CachedFont() = default;
CachedFont::~CachedFont() = default;

void CachedFont::setFont(std::unique_ptr<NativeFont> font, int flags)
{
    font_ = std::move(font);
    flags_ = flags;
    glyphs_.clear();
}

const FontMetrics& CachedFont::metrics() const
{
    return font_ ? font_->metrics() : noMetrics;
}

int CachedFont::drawText(Bitmap&, const char*, int, TextRect& rect, int)
{
    return font_ ? font_->metrics().height : 0;
}

} // namespace lice
