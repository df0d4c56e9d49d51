// Image slots and the process-wide cache: one decode per path shared by every slot and instance,
// copy-on-write before drawing, nothing kept of a failed load, safe loads from several threads, and how
// gfx_loadimg's number finds its file.

#include "jsfx/GfxImages.h"
#include "jsfx/GfxState.h"
#include "tests/gfximages/ImageFiles.h"
#include "tests/instance/InstanceTestSupport.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace jsfx {
namespace {

namespace fs = std::filesystem;
using velk::testing::bmpBytes;
using testing::evaluate;
using testing::makeInstance;

// The fill colour of the 4 x 3 BMP that every fixture test loads as filename entry 0.
constexpr lice::Pixel kOrange = lice::makePixel(255, 128, 0);

class ImageSlotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both instances list the same file as filename entry 0 and use the temporary folder as
        // their script folder, so the number 0 and the string "art/picture.bmp" name one file in
        // either instance.
        picture = folder.makeFile("art/picture.bmp", bmpBytes(4, 3, kOrange));
        instance = makeInstance("@init\nx = 1;\n");
        other = makeInstance("@init\nx = 1;\n");
        ASSERT_TRUE(instance && other);
        instance->setDataFilePaths({picture}, folder.path());
        other->setDataFilePaths({picture}, folder.path());
    }

    // The number of a string holding text, in instance.
    double stringNumber(Instance& owner, const std::string& text)
    {
        // The text is wrapped in quotes and evaluated as an expression; the result is the string's
        // number, not its contents.
        return evaluate(owner, "\"" + text + "\"");
    }

    velk::testing::TemporaryFolder folder;
    fs::path picture;
    InstancePtr instance;
    InstancePtr other;
};

TEST_F(ImageSlotTest, OneDecodeServesEverySlotAndInstanceUntilTheLastLetsGo)
{
    SharedImageCache& cache = SharedImageCache::instance();
    const std::size_t entriesBefore = cache.size();
    {
        GfxImageSlot first, second, elsewhere;
        // Two loads by number 0 and one by string in another instance all reach the same path, so
        // they share one decoded image holding three references.
        ASSERT_TRUE(loadImageIntoSlot(*instance, first, 0));
        ASSERT_TRUE(loadImageIntoSlot(*instance, second, 0));
        ASSERT_TRUE(loadImageIntoSlot(*other, elsewhere, stringNumber(*other, "art/picture.bmp")));
        ASSERT_NE(first.shared, nullptr);
        EXPECT_EQ(second.shared, first.shared);
        EXPECT_EQ(elsewhere.shared, first.shared);
        EXPECT_EQ(first.shared->refs.load(), 3);
        EXPECT_EQ(cache.size(), entriesBefore + 1);

        // Drawing into one slot first copies it; the others keep the untouched picture.
        SharedImage* shared = first.shared;
        // makePrivate detaches second from the shared image: it gets its own bitmap and gives back
        // one reference, so the count goes from 3 to 2.
        ASSERT_TRUE(second.makePrivate());
        ASSERT_TRUE(second.own);
        EXPECT_EQ(second.shared, nullptr);
        EXPECT_EQ(shared->refs.load(), 2);
        second.own->row(0)[0] = lice::makePixel(0, 0, 255);
        EXPECT_EQ(first.bitmap()->row(0)[0], kOrange);
        EXPECT_EQ(elsewhere.bitmap()->row(0)[0], kOrange);
        // The private copy holds the whole 4 x 3 picture, so its bottom-right pixel (3, 2) is
        // still orange.
        EXPECT_EQ(second.bitmap()->row(2)[3], kOrange);
    }
    // Leaving the block destroys all three slots; their releases bring the cache back to its
    // earlier size, so an entry lasts only while some slot holds it.
    EXPECT_EQ(cache.size(), entriesBefore);
}

TEST_F(ImageSlotTest, FailedLoadsKeepTheSlotAndLeaveNothingInTheCache)
{
    GfxImageSlot slot;
    ASSERT_TRUE(loadImageIntoSlot(*instance, slot, 0));
    SharedImage* before = slot.shared;
    const std::size_t entries = SharedImageCache::instance().size();

    // The first 60 bytes of a valid BMP give a file that exists but does not decode.
    folder.makeFile("broken.bmp", bmpBytes(4, 3, kOrange).substr(0, 60));
    folder.makeFile("named.png", bmpBytes(4, 3, kOrange));  // no JUCE loader here: PNG names find no loader
    folder.makeFolder("folder.bmp");
    // One failure of each kind: undecodable bytes, a name with no loader, a folder, a missing file
    // and an empty name.
    for (const char* name : {"broken.bmp", "named.png", "folder.bmp", "missing.bmp", ""})
        EXPECT_FALSE(loadImageIntoSlot(*instance, slot, stringNumber(*instance, name))) << name;
    EXPECT_FALSE(loadImageIntoSlot(*instance, slot, 123456.0));  // names no string
    // A failed load leaves the slot's earlier image in place and adds no cache entry.
    EXPECT_EQ(slot.shared, before);
    EXPECT_EQ(SharedImageCache::instance().size(), entries);
}

TEST_F(ImageSlotTest, FileNumbersPickFilenameEntriesBeforeStrings)
{
    const fs::path second = folder.makeFile("two.bmp");
    const fs::path third = folder.makeFile("three.bmp");
    const fs::path entryFolder = folder.makeFolder("entry_folder");
    const std::string absolute = folder.makeFile("elsewhere/abs.bmp").string();
    const std::string named = "art/picture.bmp";

    struct Case {
        const char* what;
        PathList entries;
        double x;
        const std::string* text;
        bool found;
        fs::path expected;
    };
    // A number within a whole step of 1e-12 below the count of entries picks that entry; 2 with
    // only two entries, or 1.5, falls back to the string, relative to the script folder. An entry
    // that is a folder or an empty path fails with no fallback.
    const Case cases[] = {
        {"third entry", {picture, second, third}, 2.0, &named, true, third},
        {"nearly whole number", {picture, second, third}, 2.0 + 1e-12, nullptr, true, third},
        {"beyond the entries: the string", {picture, second}, 2.0, &named, true, folder.path() / named},
        {"a fraction is a string", {picture, second, third}, 1.5, &named, true, folder.path() / named},
        {"entry that is a folder", {picture, entryFolder}, 1.0, &named, false, {}},
        {"entry never found", {picture, fs::path()}, 1.0, &named, false, {}},
        {"absolute string", {}, 0.0, &absolute, true, absolute},
        {"no string", {}, 0.0, nullptr, false, {}},
    };
    for (const Case& c : cases) {
        // Each case installs its own filename entries before resolving; path is checked only when
        // a file was found.
        instance->setDataFilePaths(c.entries, folder.path());
        std::string path;
        EXPECT_EQ(resolveImageFile(*instance, c.x, c.text, path), c.found) << c.what;
        if (c.found) {
            EXPECT_EQ(fs::path(path), c.expected) << c.what;
        }
    }

    // Without a known script folder a relative string is taken as it is.
    instance->setDataFilePaths({}, fs::path());
    std::string path;
    EXPECT_FALSE(resolveImageFile(*instance, 0.0, &named, path));
}

TEST_F(ImageSlotTest, LoadsOfOnePathFromManyThreadsShareSafely)
{
    const std::size_t entries = SharedImageCache::instance().size();
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // Eight threads each load the same path 200 times into two slots, and every third pass copies
    // one slot before reading it, so acquire, release and copy-on-write all run against each
    // other.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                GfxImageSlot slot, copy;
                if (!loadImageIntoSlot(*instance, slot, 0) || !loadImageIntoSlot(*instance, copy, 0) ||
                    !slot.bitmap() || slot.bitmap()->row(1)[1] != kOrange)
                    ++failures;
                if (i % 3 == 0 && (!copy.makePrivate() || !copy.bitmap() || copy.bitmap()->row(2)[3] != kOrange))
                    ++failures;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // Every slot has gone out of scope by now, so no entry may remain.
    EXPECT_EQ(SharedImageCache::instance().size(), entries);
}

TEST(SharedImageCacheTest, ASecondDecodeOfOnePathTakesTheEntryAndTheFirstLivesOnWithItsHolders)
{
    SharedImageCache& cache = SharedImageCache::instance();
    const std::size_t entries = cache.size();
    // Two inserts under one key: the second takes over the table entry, while the first stays
    // alive for whoever holds it.
    SharedImage* first = cache.insert("/same/path.bmp", std::make_unique<lice::MemBitmap>(2, 2));
    SharedImage* second = cache.insert("/same/path.bmp", std::make_unique<lice::MemBitmap>(3, 3));
    EXPECT_EQ(cache.size(), entries + 1);
    // acquire finds the second image; its count of 2 is the insert's reference plus this one.
    EXPECT_EQ(cache.acquire("/same/path.bmp"), second);
    EXPECT_EQ(second->refs.load(), 2);
    cache.release(first);  // no longer in the table: deleted all the same
    EXPECT_EQ(cache.size(), entries + 1);
    // Two releases match the insert and the acquire; the second removes the entry, so a later
    // acquire finds nothing.
    cache.release(second);
    cache.release(second);
    EXPECT_EQ(cache.size(), entries);
    EXPECT_EQ(cache.acquire("/same/path.bmp"), nullptr);
}

} // namespace
} // namespace jsfx
