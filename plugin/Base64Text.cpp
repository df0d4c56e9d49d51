/*
 * Encodes and decodes JUCE's base-64 text bit by bit: bit k of the stream is bit k%8 of byte k/8,
 * and each character carries six consecutive bits, lowest first. The decoder checks the count
 * prefix against what the characters can hold before it allocates.
 */
#include "plugin/Base64Text.h"

namespace
{

constexpr char kAlphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

// The 6-bit value of a character from '+' to 'z'; characters in that range outside the alphabet count
// as 0, as JUCE's decoder reads them.
int sixBitValue(juce::juce_wchar c)
{
    for (int v = 0; v < 64; ++v)
        if (kAlphabet[v] == c)
            return v;
    return 0;
}

} // namespace

juce::String toBase64Text(const std::string& bytes)
{
    const size_t size = bytes.size();
    // Six-bit characters needed, rounded up: 2 bytes are 16 bits, so (16+5)/6 = 3 characters, the
    // last holding two zero padding bits.
    const size_t chars = (size * 8 + 5) / 6;
    std::string out = std::to_string(size) + ".";
    out.reserve(out.size() + chars);
    for (size_t j = 0; j < chars; ++j)
    {
        int v = 0;
        for (int b = 0; b < 6; ++b)
        {
            const size_t bit = j * 6 + (size_t) b;
            const size_t byte = bit / 8;
            if (byte < size && (((unsigned char) bytes[byte] >> (bit % 8)) & 1u) != 0)
                v |= 1 << b;
        }
        out += kAlphabet[v];
    }
    return juce::String(out);
}

std::optional<std::string> decodeBase64Text(const juce::String& text)
{
    const int dot = text.indexOfChar('.');
    if (dot < 0)
        return std::string();
    const auto digits = text.substring(0, dot).trim();
    const auto chars = text.substring(dot + 1);
    // JUCE reads the count as the text's leading integer; anything else in front of the "." damages it.
    if (digits.isEmpty() || !digits.containsOnly("0123456789"))
        return std::nullopt;
    const int charCount = chars.length();
    // Each character holds 6 bits, so 3 characters carry at most 18/8 = 2 whole bytes, and a
    // larger count is rejected.
    const juce::int64 capacity = (juce::int64) charCount * 6 / 8;
    // At most twelve digits keeps getLargeIntValue well inside int64.
    if (digits.length() > 12 || digits.getLargeIntValue() > capacity)
        return std::nullopt;
    const auto size = (size_t) digits.getLargeIntValue();
    std::string bytes(size, '\0');
    size_t pos = 0;
    for (auto p = chars.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // Characters outside '+'..'z', such as spaces or line breaks, are skipped without using up
        // any bits.
        if (c < '+' || c > 'z')
            continue;
        const int v = sixBitValue(c);
        for (int b = 0; b < 6; ++b, ++pos)
            if (pos / 8 < size && ((v >> b) & 1) != 0)
                bytes[pos / 8] = (char) ((unsigned char) bytes[pos / 8] | (1u << (pos % 8)));
    }
    return bytes;
}

std::string fromBase64Text(const juce::var& property)
{
    return decodeBase64Text(property.toString()).value_or(std::string());
}
