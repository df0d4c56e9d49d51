/*
 * Tests saving and loading the plugin state. Texts and bytes are stored as Base64Text, a byte
 * count, a dot and JUCE-compatible base64. makeStateTree turns a PluginStateRecord into a VELK
 * ValueTree with properties and one IMPORT child per import, and readStateTree turns it back.
 * writePluginState wraps the tree's one-line XML in an envelope of "VC2!", a little-endian length,
 * the XML and a zero byte. readPluginState undoes all of this and returns an optional record plus
 * a problem text; LanguageScope fixes that text to English where it is compared.
 */
#include "plugin/Base64Text.h"
#include "plugin/PluginState.h"

#include "tests/processor/LanguageScope.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using processor_test::LanguageScope;

std::string bytesOf(const juce::MemoryBlock& block)
{
    // Copies every byte, zeros included, so binary contents compare exactly.
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}

TEST(Base64TextTest, KnownTexts)
{
    EXPECT_EQ(toBase64Text("abc"), "3.gI1X");
    EXPECT_EQ(toBase64Text(""), "0.");
    EXPECT_EQ(decodeBase64Text("3.gI1X"), std::optional<std::string>("abc"));
    EXPECT_EQ(decodeBase64Text("0."), std::optional<std::string>(""));
    // A missing count, or text without a dot, decodes to an empty string rather than being
    // refused.
    EXPECT_EQ(decodeBase64Text(""), std::optional<std::string>(""));
    EXPECT_EQ(decodeBase64Text("no dot"), std::optional<std::string>(""));
}

TEST(Base64TextTest, AgreesWithJuceBothWays)
{
    // A fixed seed keeps the random bytes the same on each run. The sizes cover every remainder
    // modulo 3, and so each kind of base64 padding.
    std::mt19937 random(7);
    for (int size : {1, 2, 3, 4, 5, 17, 255, 1000}) {
        std::string bytes((size_t) size, '\0');
        for (auto& b : bytes)
            b = (char) (random() & 0xff);
        const juce::MemoryBlock block(bytes.data(), bytes.size());
        EXPECT_EQ(toBase64Text(bytes), block.toBase64Encoding()) << size;
        juce::MemoryBlock decoded;
        ASSERT_TRUE(decoded.fromBase64Encoding(toBase64Text(bytes)));
        EXPECT_EQ(bytesOf(decoded), bytes);
        // Decoding JUCE's own output must give back the original bytes, so both sides agree in
        // both directions.
        EXPECT_EQ(decodeBase64Text(block.toBase64Encoding()), std::optional<std::string>(bytes));
    }
}

TEST(Base64TextTest, DamagedCountsAreRefusedNotAllocated)
{
    EXPECT_FALSE(decodeBase64Text("-5.gI1X").has_value());
    EXPECT_FALSE(decodeBase64Text("4.gI1X").has_value()); // four characters carry three bytes
    // A count far beyond what two characters can carry must be refused before any buffer of that
    // size is made.
    EXPECT_FALSE(decodeBase64Text("2000000000.AB").has_value());
    EXPECT_FALSE(decodeBase64Text("99999999999999999999.A").has_value());
    EXPECT_FALSE(decodeBase64Text("x3.gI1X").has_value());
    // Characters outside '+'..'z' are skipped, as JUCE does.
    EXPECT_EQ(decodeBase64Text("3.gI\n1X"), std::optional<std::string>("abc"));
}

// The sample covers a nested import name, an import with zero and 0xff bytes, serialize bytes with
// zeros, and the first and last of the 256 slider slots.
SavedEffect sampleEffect()
{
    SavedEffect e;
    e.bundle.path = "/tmp/efectos/ganancia.jsfx";
    e.bundle.text = "desc:Gain\nslider1:0<-12,12,0.1>Gain (dB)\n@sample\nspl0*=2;\n";
    e.bundle.imports["lib/a.jsfx-inc"] = "@init\na=1;\n";
    e.bundle.imports["b.jsfx-inc"] = std::string("\0\xff\x01 binary", 10);
    // The explicit length of 8 keeps the leading zero bytes.
    e.serializeBytes = std::string("\x00\x00\x00\x00\x00\x00\xf0\x3f", 8);
    e.sliderValues[0] = -3.25;
    e.sliderValues[255] = 1e-7;
    return e;
}

PluginStateRecord roundTrip(const PluginStateRecord& record)
{
    juce::MemoryBlock block;
    writePluginState(record, block);
    // On a failed read, the default record returned below makes the caller's equality check fail.
    auto reading = readPluginState(block.getData(), (int) block.getSize());
    EXPECT_TRUE(reading.problem.isEmpty()) << reading.problem;
    return reading.record.value_or(PluginStateRecord {});
}

TEST(PluginStateTest, RoundTripKeepsEverything)
{
    PluginStateRecord record;
    record.bypass = true;
    record.send = 3;
    record.effect = sampleEffect();
    EXPECT_EQ(roundTrip(record), record);
}

TEST(PluginStateTest, AStateWithoutAnEffectHoldsBypassAndSendOnly)
{
    PluginStateRecord record;
    record.send = 2;
    const auto tree = makeStateTree(record);
    // Without an effect, only version, bypass and send are written, with no IMPORT children.
    EXPECT_EQ(tree.getNumProperties(), 3);
    EXPECT_EQ(tree.getNumChildren(), 0);
    EXPECT_EQ(roundTrip(record), record);
}

TEST(PluginStateTest, EnvelopeAndTreeLayout)
{
    PluginStateRecord record;
    record.effect = sampleEffect();
    juce::MemoryBlock block;
    writePluginState(record, block);
    const auto bytes = bytesOf(block);
    ASSERT_GT(bytes.size(), 9u);
    EXPECT_EQ(bytes.substr(0, 4), "VC2!");
    const auto length = juce::ByteOrder::littleEndianInt(bytes.data() + 4);
    // The four magic bytes, the four length bytes and the final zero add nine bytes around the
    // XML.
    EXPECT_EQ(length, bytes.size() - 9);
    EXPECT_EQ(bytes.back(), '\0');
    const auto xml = juce::String::fromUTF8(bytes.data() + 8, (int) length);
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_FALSE(xml.containsChar('\n'));

    const auto tree = makeStateTree(record);
    // Properties are written in this fixed order, and a reader or diff may depend on it.
    const char* order[] = {"version", "bypass", "send", "mainPath", "mainText64", "serialize", "values"};
    ASSERT_EQ(tree.getNumProperties(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(tree.getPropertyName(i).toString(), order[i]);
    ASSERT_EQ(tree.getNumChildren(), 2);
    // Imports are sorted byte by byte, so "b.jsfx-inc" comes before "lib/a.jsfx-inc".
    EXPECT_EQ(tree.getChild(0)["name"].toString(), "b.jsfx-inc"); // byte-wise name order
    EXPECT_EQ(tree["serialize"].toString(), toBase64Text(record.effect->serializeBytes));
}

TEST(PluginStateTest, ValuesText)
{
    std::array<double, 256> values {};
    values[0] = 0.5;
    values[1] = -2;
    const auto text = formatSliderValues(values);
    // Each value has ten decimals, separated by single blanks, with none at the end.
    EXPECT_TRUE(text.startsWith("0.5000000000 -2.0000000000 0.0000000000"));
    EXPECT_FALSE(text.endsWithChar(' '));

    // The text is split on single blanks into "1.5", "", "x" and "3". The empty piece and the
    // unreadable one both give 0, and slots past the text stay 0.
    const auto few = parseSliderValues("1.5  x 3");
    EXPECT_EQ(few[0], 1.5);
    EXPECT_EQ(few[1], 0.0); // the empty piece between two blanks
    EXPECT_EQ(few[2], 0.0);
    EXPECT_EQ(few[3], 3.0);
    EXPECT_EQ(few[4], 0.0);

    juce::StringArray many;
    for (int i = 0; i < 300; ++i)
        many.add(juce::String(i));
    // Of 300 values, the first 256 fill the slots and the rest are ignored.
    const auto parsed = parseSliderValues(many.joinIntoString(" "));
    EXPECT_EQ(parsed[255], 255.0);
}

// Two IMPORT children share one name, and the later text replaces the earlier one. The OTHER child
// is not an import and is skipped.
TEST(PluginStateTest, LaterImportOfTheSameNameWins)
{
    juce::ValueTree tree("VELK");
    tree.setProperty("mainText64", toBase64Text("desc:x\n"), nullptr);
    for (const char* text : {"first", "second"}) {
        juce::ValueTree child("IMPORT");
        child.setProperty("name", "same", nullptr);
        child.setProperty("text64", toBase64Text(text), nullptr);
        tree.appendChild(child, nullptr);
    }
    tree.appendChild(juce::ValueTree("OTHER"), nullptr);
    const auto reading = readStateTree(tree);
    ASSERT_TRUE(reading.record && reading.record->effect);
    EXPECT_EQ(reading.record->effect->bundle.imports.size(), 1u);
    EXPECT_EQ(reading.record->effect->bundle.imports.at("same"), "second");
}

// Builds an envelope by hand. lengthField replaces the true XML length so that damaged headers can
// be tested; the stream writes it little-endian.
juce::MemoryBlock envelope(const std::string& xml, std::optional<juce::uint32> lengthField = std::nullopt)
{
    juce::MemoryOutputStream out;
    out.write("VC2!", 4);
    out.writeInt((int) lengthField.value_or((juce::uint32) xml.size()));
    out.write(xml.data(), xml.size());
    out.writeByte(0);
    return out.getMemoryBlock();
}

TEST(PluginStateTest, BadBytesGiveNoRecordAndSayWhy)
{
    LanguageScope language(true);
    struct Case {
        const char* what;
        juce::MemoryBlock bytes;
    };
    const std::string velk = "<?xml version=\"1.0\"?><VELK bypass=\"1\"/>";
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    // Covered are a header with no XML after it, a zero or top-bit length, text that is not XML or
    // not VELK, damaged or negative text counts, and 100,000 unclosed nested elements. Each must
    // give no record and a problem text that starts with the English prefix.
    const Case cases[] = {
        {"empty", {}},
        {"too short", juce::MemoryBlock("VC2!\1\0\0\0", 8)},
        {"wrong magic", juce::MemoryBlock("XXXX\5\0\0\0<a/>\0", 13)},
        {"length 0", envelope(velk, 0u)},
        {"length with the top bit set", envelope(velk, 0x80000010u)},
        {"not XML", envelope("not xml at all")},
        {"another tree", envelope("<?xml version=\"1.0\"?><OTHER/>")},
        {"damaged script text", envelope("<VELK mainText64=\"999999999999.AB\"/>")},
        {"negative script size", envelope("<VELK mainText64=\"-3.gI1X\"/>")},
        {"deeply nested", envelope(deep)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto reading = readPluginState(c.bytes.getData(), (int) c.bytes.getSize());
        EXPECT_FALSE(reading.record.has_value());
        EXPECT_TRUE(reading.problem.startsWith("The saved state could not be read: ")) << reading.problem;
    }
    // A null pointer, or a negative size with real bytes, must also be refused.
    const auto none = readPluginState(nullptr, 0);
    EXPECT_FALSE(none.record.has_value());
    const auto negative = readPluginState("VC2!", -5);
    EXPECT_FALSE(negative.record.has_value());
}

TEST(PluginStateTest, TruncatedAndRandomStatesNeverCrash)
{
    PluginStateRecord record;
    record.effect = sampleEffect();
    juce::MemoryBlock block;
    writePluginState(record, block);
    const auto whole = bytesOf(block);
    // Every seventh prefix of a valid state is read. If a cut still yields an effect, its text may
    // never be longer than the saved one.
    for (size_t cut = 0; cut < whole.size(); cut += 7) {
        const auto reading = readPluginState(whole.data(), (int) cut);
        if (reading.record && reading.record->effect) {
            EXPECT_LE(reading.record->effect->bundle.text.size(), record.effect->bundle.text.size());
        }
    }
    std::mt19937 random(11);
    for (int round = 0; round < 200; ++round) {
        std::string bytes = whole;
        for (int flips = 0; flips < 4; ++flips)
            bytes[8 + random() % (bytes.size() - 8)] = (char) (random() & 0xff);
        (void) readPluginState(bytes.data(), (int) bytes.size());
        std::string noise(random() % 200, '\0');
        for (auto& b : noise)
            b = (char) (random() & 0xff);
        (void) readPluginState(noise.data(), (int) noise.size());
    }
}

TEST(PluginStateTest, WrongFieldsAreReadSafely)
{
    LanguageScope language(true);
    // Every field is wrong in some way: bypass and send are not numbers, serialize has a negative
    // count, the import claims 77 bytes from one character, and two slider values are not numbers.
    // The record must still load, with these values as 0 or empty, the good fields kept, and
    // "damaged" in the problem text.
    const auto block = envelope("<VELK bypass=\"maybe\" send=\"many\" mainText64=\"3.gI1X\" serialize=\"-1.AA\" "
                                "values=\"a b 2\"><IMPORT name=\"x\" text64=\"77.A\"/></VELK>");
    const auto full = readPluginState(block.getData(), (int) block.getSize());
    ASSERT_TRUE(full.record && full.record->effect);
    EXPECT_EQ(full.record->send, 0);
    EXPECT_EQ(full.record->effect->bundle.text, "abc");
    EXPECT_EQ(full.record->effect->serializeBytes, "");
    EXPECT_EQ(full.record->effect->bundle.imports.at("x"), "");
    EXPECT_EQ(full.record->effect->sliderValues[2], 2.0);
    EXPECT_TRUE(full.problem.contains("damaged")) << full.problem;
}

TEST(PluginStateTest, HugeTextsRoundTrip)
{
    PluginStateRecord record;
    record.effect = sampleEffect();
    // The 8 MiB text makes the base64 and XML far larger than any other case.
    record.effect->bundle.text = std::string(8 * 1024 * 1024, 'x');
    EXPECT_EQ(roundTrip(record), record);
}

class RestoreNoticeTest : public ::testing::Test {
protected:
    // createTempFile only supplies an unused name, which is then made into a directory.
    void SetUp() override { folder = juce::File::createTempFile("velk-notice"); folder.createDirectory(); }
    void TearDown() override { folder.deleteRecursively(); }
    juce::File folder;
};

TEST_F(RestoreNoticeTest, ComparesTheSavedCopyWithTheDisk)
{
    const auto file = folder.getChildFile("efecto.jsfx");
    jsfx::SourceBundle bundle;
    bundle.path = file.getFullPathName().toStdString();
    bundle.text = "desc:x\n";
    {
        LanguageScope language(true);
        // The file has not been written yet, so the notice reports it missing; the language scope
        // picks English here and Spanish in the next block.
        EXPECT_EQ(restoreNoticeFor(bundle), "Not found: efecto.jsfx (using the saved copy)");
    }
    {
        LanguageScope language(false);
        EXPECT_EQ(restoreNoticeFor(bundle), "No se encuentra efecto.jsfx: se usa la copia guardada");
    }
    LanguageScope language(true);
    ASSERT_TRUE(file.replaceWithData("desc:x\n", 7));
    // Identical text on disk gives no notice, different text gives the changed notice, and an
    // empty path gives none either.
    EXPECT_EQ(restoreNoticeFor(bundle), "");
    ASSERT_TRUE(file.replaceWithData("desc:y\n", 7));
    EXPECT_EQ(restoreNoticeFor(bundle), "The file changed on disk: using the saved copy");
    bundle.path.clear();
    EXPECT_EQ(restoreNoticeFor(bundle), "");
}

} // namespace

namespace {

TEST(PluginStateTest, TextThatIsNotUtf8IsRefused)
{
    LanguageScope language(true);
    // Each attribute holds a byte sequence that is not valid UTF-8. Each must make the whole
    // reading fail with a problem that names UTF-8.
    for (const std::string& bad : {std::string("<VELK a=\"\xf0\"/>"), std::string("<VELK a=\"\xc0\xaf\"/>"),
                                  std::string("<VELK a=\"\xed\xa0\x80\"/>"), std::string("<VELK a=\"\xff\"/>")}) {
        const auto block = envelope(bad);
        const auto reading = readPluginState(block.getData(), (int) block.getSize());
        EXPECT_FALSE(reading.record.has_value());
        EXPECT_TRUE(reading.problem.contains("UTF-8")) << reading.problem;
    }
    // A valid two-byte UTF-8 sequence in the path must be kept byte for byte.
    const auto good = envelope("<VELK mainPath=\"/tmp/\xc3\xb1u.jsfx\" mainText64=\"3.gI1X\"/>");
    const auto reading = readPluginState(good.getData(), (int) good.getSize());
    ASSERT_TRUE(reading.record && reading.record->effect);
    EXPECT_EQ(reading.record->effect->bundle.path, "/tmp/\xc3\xb1u.jsfx");
}

} // namespace
