/*
 * Writes the plug-in state as an XML value tree wrapped by JUCE's copyXmlToBinary, and reads it
 * back with checks. writePluginState builds the tree with makeStateTree. readPluginState checks
 * the header, the length, the UTF-8 and the nesting depth before JUCE parses anything, and
 * readStateTree then turns the tree into a record. Damaged optional fields are read as empty and
 * reported in the returned problem text. A damaged main text or header rejects the whole state.
 * restoreNoticeFor compares the saved script with the file on disk.
 */
#include "plugin/PluginState.h"

#include "jsfx/SourceLoader.h"
#include "plugin/Base64Text.h"
#include "plugin/Language.h"

#include <cstring>
#include <filesystem>

namespace
{

const juce::Identifier kStateType { "VELK" };
const juce::Identifier kImportType { "IMPORT" };
const juce::Identifier kVersion { "version" };
const juce::Identifier kBypass { "bypass" };
const juce::Identifier kSend { "send" };
const juce::Identifier kMainPath { "mainPath" };
const juce::Identifier kMainText { "mainText64" };
const juce::Identifier kSerialize { "serialize" };
const juce::Identifier kValues { "values" };
const juce::Identifier kName { "name" };
const juce::Identifier kText { "text64" };

// Our tree is two levels deep; a deeper document is refused before JUCE's recursive parser sees it.
constexpr int kMaxXmlDepth = 32;

juce::String utf8(const std::string& text)
{
    return juce::String::fromUTF8(text.data(), (int) text.size());
}

std::string bytesOf(const juce::String& text)
{
    return text.toStdString();
}

// How deeply the elements of an XML text nest, counted by a scan that skips quoted attribute values,
// comments, declarations and processing instructions. Stops counting once beyond the limit.
int xmlNestingDepth(const char* text, size_t length)
{
    int depth = 0, deepest = 0;
    // The scan stops once the limit is passed, since the exact depth beyond it does not matter. A
    // '<' in the last byte opens nothing.
    for (size_t i = 0; i < length && deepest <= kMaxXmlDepth; ++i)
    {
        if (text[i] != '<' || i + 1 >= length)
            continue;
        const char next = text[i + 1];
        // Markup starting "<!" or "<?" adds no depth.
        if (next == '!' || next == '?')
            continue;
        if (next == '/')
        {
            --depth;
            continue;
        }
        // For "<a><b/></a>", a gives depth 1 and b gives depth 2, then its "/>" brings it back to
        // 1 and "</a>" to 0, so the deepest is 2.
        ++depth;
        deepest = std::max(deepest, depth);
        // Find the end of this tag, skipping quoted values; a tag ending in "/>" closes at once.
        char quote = 0;
        size_t j = i + 1;
        for (; j < length; ++j)
        {
            const char c = text[j];
            // A '>' inside a quoted attribute value does not end the tag.
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '>')
                break;
        }
        if (j < length && text[j - 1] == '/')
            --depth;
        // This resumes just after the tag's '>', since the loop's ++i steps past it.
        i = j;
    }
    return deepest;
}

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
// JUCE's string conversion trusts its input, so nothing else may reach it from a state.
bool isValidUtf8(const unsigned char* p, size_t length)
{
    size_t i = 0;
    while (i < length)
    {
        const unsigned c = p[i];
        // ASCII bytes stand alone. Any other lead byte must be 110xxxxx, 1110xxxx or 11110xxx, so
        // a stray continuation byte or a byte from 0xF8 up is rejected.
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        int extra = 0;
        unsigned minimum = 0, value = 0;
        if ((c & 0xe0) == 0xc0) { extra = 1; minimum = 0x80; value = c & 0x1f; }
        else if ((c & 0xf0) == 0xe0) { extra = 2; minimum = 0x800; value = c & 0x0f; }
        else if ((c & 0xf8) == 0xf0) { extra = 3; minimum = 0x10000; value = c & 0x07; }
        else return false;
        // The sequence must fit before the end: with length 2, a three-byte lead at 0 needs
        // indices 0 to 2 and is refused.
        if (i + (size_t) extra >= length)
            return false;
        for (int k = 1; k <= extra; ++k)
        {
            const unsigned next = p[i + (size_t) k];
            if ((next & 0xc0) != 0x80)
                return false;
            value = (value << 6) | (next & 0x3f);
        }
        // For C3 A9 the value is (0x03 << 6) | 0x29 = 0xE9, which is at least 0x80, so it passes.
        // The overlong C0 80 gives 0, below its minimum of 0x80, and fails.
        if (value < minimum || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            return false;
        i += (size_t) extra + 1;
    }
    return true;
}

juce::String problemText(const char* spanish, const char* english)
{
    return pickText("No se pudo leer el estado guardado: ", "The saved state could not be read: ")
           + pickText(spanish, english);
}

} // namespace

// Always 256 numbers separated by spaces, each written with 10 decimals, so the saved text keeps
// only that much precision.
juce::String formatSliderValues(const std::array<double, 256>& values)
{
    juce::StringArray pieces;
    for (double v : values)
        pieces.add(juce::String(v, 10));
    return pieces.joinIntoString(" ");
}

std::array<double, 256> parseSliderValues(const juce::String& text)
{
    std::array<double, 256> values {};
    juce::StringArray pieces;
    pieces.addTokens(text, " ", "");
    // Missing pieces leave their sliders at 0, pieces past the 256th are ignored, and infinities
    // or NaN become 0.
    for (int i = 0; i < std::min(pieces.size(), 256); ++i)
    {
        const double v = pieces[i].getDoubleValue();
        values[(size_t) i] = std::isfinite(v) ? v : 0.0;
    }
    return values;
}

juce::ValueTree makeStateTree(const PluginStateRecord& record)
{
    juce::ValueTree tree(kStateType);
    tree.setProperty(kVersion, 1, nullptr);
    tree.setProperty(kBypass, record.bypass, nullptr);
    tree.setProperty(kSend, record.send, nullptr);
    // The effect's fields are written only when it has script text. Otherwise the tree holds just
    // the version, bypass and send.
    if (record.effect.has_value() && !record.effect->bundle.text.empty())
    {
        const auto& effect = *record.effect;
        tree.setProperty(kMainPath, utf8(effect.bundle.path), nullptr);
        tree.setProperty(kMainText, toBase64Text(effect.bundle.text), nullptr);
        // Each import becomes one IMPORT child holding its name and its Base64 text.
        for (const auto& [name, text] : effect.bundle.imports)
        {
            juce::ValueTree child(kImportType);
            child.setProperty(kName, utf8(name), nullptr);
            child.setProperty(kText, toBase64Text(text), nullptr);
            tree.appendChild(child, nullptr);
        }
        tree.setProperty(kSerialize, toBase64Text(effect.serializeBytes), nullptr);
        tree.setProperty(kValues, formatSliderValues(effect.sliderValues), nullptr);
    }
    return tree;
}

void writePluginState(const PluginStateRecord& record, juce::MemoryBlock& destination)
{
    // The destination is emptied first, so a tree that yields no XML leaves an empty state rather
    // than stale bytes.
    destination.reset();
    if (auto xml = makeStateTree(record).createXml())
        juce::AudioProcessor::copyXmlToBinary(*xml, destination);
}

PluginStateReading readStateTree(const juce::ValueTree& tree)
{
    if (!tree.hasType(kStateType))
        return { std::nullopt, problemText("no es un estado de VELK", "it is not a VELK state") };

    PluginStateRecord record;
    record.bypass = (bool) tree.getProperty(kBypass, false);
    record.send = (int) tree.getProperty(kSend, 0);

    const auto mainText = decodeBase64Text(tree.getProperty(kMainText).toString());
    if (!mainText.has_value())
        return { std::nullopt, problemText("el texto del efecto está dañado", "the effect's text is damaged") };
    // An empty main text means no effect was saved, but bypass and send are still restored.
    if (mainText->empty())
        return { record, {} };

    juce::StringArray damaged;
    SavedEffect effect;
    effect.bundle.path = bytesOf(tree.getProperty(kMainPath).toString());
    effect.bundle.text = *mainText;
    // A damaged import keeps its name with empty text. The import entry in the problem list
    // appears only once, however many are damaged.
    for (const auto& child : tree)
    {
        if (!child.hasType(kImportType))
            continue;
        const auto text = decodeBase64Text(child.getProperty(kText).toString());
        if (!text.has_value())
            damaged.addIfNotAlreadyThere(pickText("importaciones", "imports"));
        effect.bundle.imports[bytesOf(child.getProperty(kName).toString())] = text.value_or(std::string());
    }
    // Damaged @serialize data becomes empty bytes instead of rejecting the whole state. The
    // problem text then lists each damaged field, for example "imports, @serialize data".
    const auto serialize = decodeBase64Text(tree.getProperty(kSerialize).toString());
    if (!serialize.has_value())
        damaged.add(pickText("datos de @serialize", "@serialize data"));
    effect.serializeBytes = serialize.value_or(std::string());
    effect.sliderValues = parseSliderValues(tree.getProperty(kValues).toString());
    record.effect = std::move(effect);

    juce::String problem;
    if (!damaged.isEmpty())
        problem = pickText("Estado guardado con campos dañados, leídos como vacíos: ",
                           "Saved state with damaged fields, read as empty: ")
                  + damaged.joinIntoString(", ");
    return { std::move(record), problem };
}

PluginStateReading readPluginState(const void* data, int sizeInBytes)
{
    // A state of 8 bytes or fewer holds the header at most and no text.
    if (data == nullptr || sizeInBytes <= 8)
        return { std::nullopt, problemText("está vacío o es demasiado corto", "it is empty or too short") };
    const auto* bytes = static_cast<const char*>(data);
    // The first four bytes must match the tag copyXmlToBinary writes, and the next four hold the
    // text length.
    if (juce::ByteOrder::littleEndianInt(bytes) != juce::ByteOrder::littleEndianInt("VC2!"))
        return { std::nullopt, problemText("no es un estado de VELK", "it is not a VELK state") };
    const auto length = (juce::int32) juce::ByteOrder::littleEndianInt(bytes + 4);
    if (length <= 0)
        return { std::nullopt, problemText("su longitud no es válida", "its length is not valid") };
    // The length is clamped to the bytes actually present: a stated length of 500 in a 108-byte
    // state reads 100 bytes of text.
    auto textLength = (size_t) std::min(length, sizeInBytes - 8);
    // The text ends at its first zero byte, as the XML reader would read it.
    if (const void* zero = std::memchr(bytes + 8, 0, textLength))
        textLength = (size_t) (static_cast<const char*>(zero) - (bytes + 8));
    // These checks run in this order on exactly the bytes the parser will receive, so JUCE's
    // conversion and parser see only valid, shallow text.
    if (!isValidUtf8(reinterpret_cast<const unsigned char*>(bytes + 8), textLength))
        return { std::nullopt, problemText("su texto no es UTF-8 válido", "its text is not valid UTF-8") };
    if (xmlNestingDepth(bytes + 8, textLength) > kMaxXmlDepth)
        return { std::nullopt, problemText("su XML anida demasiado", "its XML nests too deeply") };
    auto xml = juce::parseXML(juce::String::fromUTF8(bytes + 8, (int) textLength));
    if (xml == nullptr)
        return { std::nullopt, problemText("su XML no se puede leer", "its XML does not parse") };
    return readStateTree(juce::ValueTree::fromXml(*xml));
}

juce::String restoreNoticeFor(const jsfx::SourceBundle& bundle)
{
    // A bundle with no path has no file to compare, so it gives no notice.
    if (bundle.path.empty())
        return {};
    // Building the path from a u8string reads the stored bytes as UTF-8 on every platform.
    const auto path = std::filesystem::path(std::u8string(bundle.path.begin(), bundle.path.end()));
    const auto onDisk = jsfx::readTextFile(path);
    if (!onDisk.has_value())
    {
        // An unreadable file gives a notice naming only its last path part, for example "Not
        // found: eq.jsfx (using the saved copy)". Differing text gives the changed-on-disk notice,
        // and identical text gives none.
        const auto slash = bundle.path.find_last_of("/\\");
        const auto name = utf8(slash == std::string::npos ? bundle.path : bundle.path.substr(slash + 1));
        return pickText("No se encuentra ", "Not found: ") + name
               + pickText(": se usa la copia guardada", " (using the saved copy)");
    }
    if (*onDisk != bundle.text)
        return pickText("El archivo cambió en el disco: se usa la copia guardada",
                        "The file changed on disk: using the saved copy");
    return {};
}
