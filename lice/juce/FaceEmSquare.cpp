/*
 * Finds, for installed scalable fonts, the ratio of units per em to the span from descender to
 * ascender, keyed by family and style name. With FreeType, the table is built once on the first
 * query by opening every font file under the folders JUCE scans. Each query is then a map lookup.
 * Without FreeType, every query gives no value.
 */
#include "lice/juce/FaceEmSquare.h"

#include <map>
#include <utility>

#if VELK_HAVE_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

namespace lice {

namespace {

#if VELK_HAVE_FREETYPE

using FaceKey = std::pair<juce::String, juce::String>;  // family, style

// The fonts.conf JUCE reads for its font folders, first found.
std::unique_ptr<juce::XmlElement> fontsConf()
{
    // The first listed file that parses as XML wins.
    for (const char* path : {"/etc/fonts/fonts.conf", "/usr/share/fonts/fonts.conf", "/usr/local/etc/fonts/fonts.conf",
                             "/usr/share/defaults/fonts/fonts.conf"})
        if (auto xml = juce::parseXML(juce::File(path)))
            return xml;
    return {};
}

// The folders JUCE scans for fonts, found the way JUCE finds them, so both see the same faces.
juce::StringArray fontFolders()
{
    juce::StringArray folders;
    // A non-empty JUCE_FONT_PATH, split at semicolons or commas, replaces the folders from
    // fonts.conf.
    folders.addTokens(juce::SystemStats::getEnvironmentVariable("JUCE_FONT_PATH", {}), ";,", "");
    folders.removeEmptyStrings(true);
    if (folders.isEmpty()) {
        if (const auto conf = fontsConf()) {
            for (auto* dir : conf->getChildWithTagNameIterator("dir")) {
                juce::String path = dir->getAllSubText().trim();
                if (path.isEmpty())
                    continue;
                // A dir with prefix xdg is taken relative to XDG_DATA_HOME, or ~/.local/share when
                // that is blank.
                if (dir->getStringAttribute("prefix") == "xdg") {
                    juce::String dataHome = juce::SystemStats::getEnvironmentVariable("XDG_DATA_HOME", {});
                    if (dataHome.trimStart().isEmpty())
                        dataHome = "~/.local/share";
                    path = juce::File(dataHome).getChildFile(path).getFullPathName();
                }
                folders.add(path);
            }
        }
    }
    if (folders.isEmpty())
        folders.add("/usr/X11R6/lib/X11/fonts");
    folders.removeDuplicates(false);
    return folders;
}

void addFacesOf(FT_Library library, const juce::File& file, std::map<FaceKey, float>& shares)
{
    FT_Long faceCount = 1;
    // faceCount starts at 1 and is then updated from each opened face, so a collection file yields
    // all its faces. A face that fails to open ends the whole file.
    for (FT_Long index = 0; index < faceCount; ++index) {
        FT_Face face = nullptr;
        if (FT_New_Face(library, file.getFullPathName().toRawUTF8(), index, &face) != 0)
            return;
        faceCount = face->num_faces;
        // Descender is negative, so the span is the full height in font units. For example, 2048
        // units per em with ascender 1900 and descender -500 gives a span of 2400 and a ratio of
        // 0.853.
        const long span = long(face->ascender) - long(face->descender);
        if ((face->face_flags & FT_FACE_FLAG_SCALABLE) != 0 && face->units_per_EM > 0 && span > 0 &&
            face->family_name != nullptr) {
            const FaceKey key{juce::String::fromUTF8(face->family_name),
                              juce::String::fromUTF8(face->style_name != nullptr ? face->style_name : "")};
            // emplace keeps the first face found for a family and style; later duplicates are
            // dropped.
            shares.emplace(key, float(face->units_per_EM) / float(span));
        }
        FT_Done_Face(face);
    }
}

const std::map<FaceKey, float>& installedEmShares()
{
    // Built once, on the first call, by a static initialiser; the map is never freed. If FreeType
    // cannot start, the map stays empty.
    static const auto* const shares = [] {
        auto* found = new std::map<FaceKey, float>;
        FT_Library library = nullptr;
        if (FT_Init_FreeType(&library) != 0)
            return found;
        for (const juce::String& folder : fontFolders())
            for (const auto& entry : juce::RangedDirectoryIterator(juce::File::getCurrentWorkingDirectory().getChildFile(folder),
                                                                   true, "*", juce::File::findFiles))
                if (entry.getFile().hasFileExtension("ttf;pfb;pcf;otf"))
                    addFacesOf(library, entry.getFile(), *found);
        FT_Done_FreeType(library);
        return found;
    }();
    return *shares;
}

#endif

} // namespace

std::optional<float> emShareOfHeight(const juce::String& family, const juce::String& style)
{
#if VELK_HAVE_FREETYPE
    const auto& shares = installedEmShares();
    const auto found = shares.find({family, style});
    if (found != shares.end())
        return found->second;
#else
    (void) family;
    (void) style;
#endif
    return std::nullopt;
}

} // namespace lice
