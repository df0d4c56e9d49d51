/*
 * Parses SVG text into a JUCE drawable and returns null for null or empty data, unparsable XML or
 * a root element other than svg; the small emblem is built from embedded resource bytes this way.
 */
#include "ui/Emblem.h"

#include <BinaryData.h>

std::unique_ptr<juce::Drawable> drawableFromSvg(const char* data, int size)
{
    if (data == nullptr || size <= 0)
        return nullptr;
    const auto xml = juce::XmlDocument::parse(juce::String::fromUTF8(data, size));
    if (xml == nullptr || !xml->hasTagName("svg"))
        return nullptr;
    return juce::Drawable::createFromSVG(*xml);
}

std::unique_ptr<juce::Drawable> makeSmallEmblem()
{
    return drawableFromSvg(VelkResources::emblema_pequeno_svg, VelkResources::emblema_pequeno_svgSize);
}
