/*
 * Loads picture files into gfx image slots through one process-wide cache of decoded pictures,
 * keyed by resolved UTF-8 path. loadImageIntoSlot copies the text of the string x names,
 * resolveImageFile turns x into an existing regular file, and the cache then either returns its
 * entry with one more reference or the file is decoded and inserted. Only after a picture is held
 * is the slot's old picture dropped. Entries stay sorted by path so lookups can bisect, while
 * release finds an entry by pointer once the last reference goes.
 */
#include "jsfx/GfxImages.h"

#include "jsfx/GfxState.h"
#include "jsfx/Instance.h"
#include "lice/ImageLoader.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace jsfx {

namespace fs = std::filesystem;

// ---- SharedImageCache --------------------------------------------------------------------------------

SharedImageCache& SharedImageCache::instance()
{
    // A function-local static is initialised once even if two threads reach it first at the same
    // moment; holding it through a pointer means no destructor ever runs for it.
    static SharedImageCache* const cache = new SharedImageCache;
    return *cache;
}

std::vector<SharedImageCache::Entry>::iterator SharedImageCache::lowerBound(const std::string& path)
{
    // Finds the first entry whose path is not less than path; insert puts new paths exactly there,
    // which keeps entries_ sorted for the next bisection.
    return std::lower_bound(entries_.begin(), entries_.end(), path,
                            [](const Entry& entry, const std::string& key) { return entry.first < key; });
}

SharedImage* SharedImageCache::acquire(const std::string& path)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const auto found = lowerBound(path);
    if (found == entries_.end() || found->first != path)
        return nullptr;
    // Counted up under the lock that release also holds for its last decrement, so a found entry's
    // count is at least 1 at this point.
    found->second->refs.fetch_add(1);
    return found->second;
}

SharedImage* SharedImageCache::insert(const std::string& path, std::unique_ptr<lice::Bitmap> bitmap)
{
    // Built before the lock is taken, to keep the locked part short; refs starts at 1, which is
    // the caller's reference.
    auto* image = new SharedImage;
    image->bitmap = std::move(bitmap);
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const auto found = lowerBound(path);
    if (found != entries_.end() && found->first == path)
        found->second = image;
    else
        entries_.insert(found, Entry(path, image));
    return image;
}

void SharedImageCache::release(SharedImage* image)
{
    if (image == nullptr)
        return;
    {
        // The last decrement and the removal happen under the lock, so acquire can never hand out an
        // image whose count already reached 0.
        std::lock_guard<std::recursive_mutex> guard(lock_);
        // fetch_sub returns the count before the decrement, so 1 means this call dropped the last
        // reference.
        if (image->refs.fetch_sub(1) != 1)
            return;
        // Searched by pointer, not by path: a displaced image's path may now name a newer image,
        // and a lookup by path would remove the wrong entry.
        const auto found = std::find_if(entries_.begin(), entries_.end(),
                                        [image](const Entry& entry) { return entry.second == image; });
        if (found != entries_.end())
            entries_.erase(found);
    }
    // Deleted after the lock is released, since no entry points at it any more.
    delete image;
}

std::size_t SharedImageCache::size()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return entries_.size();
}

// ---- loading -----------------------------------------------------------------------------------------

namespace {

bool isRegularFile(const fs::path& path)
{
    std::error_code error;
    // The error_code overload turns a missing or unreadable path into false instead of an
    // exception.
    return !path.empty() && fs::is_regular_file(path, error);
}

std::string utf8Of(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The text of the string x names, copied under the string table's lock; false when it names none.
bool stringText(Instance& instance, double x, std::string& text)
{
    StringContext* strings = instance.stringContext();
    if (strings == nullptr)
        return false;
    // The text is copied while the lock is held, so the copy stays valid after the table changes.
    std::lock_guard<std::recursive_mutex> guard(strings->lock());
    const ResolvedString resolved = strings->resolve(x, false, false);
    if (resolved.text == nullptr)
        return false;
    text = *resolved.text;
    return true;
}

} // namespace

bool resolveImageFile(const Instance& instance, double x, const std::string* text, std::string& path)
{
    const PathList& entries = instance.dataFilePaths();
    const double n = std::round(x);
    // Whole-number test with a tolerance: 2.0000000001 picks entry 2, 2.5 falls through to the
    // string. Negative numbers and numbers past the last entry fall through as well.
    if (std::fabs(x - n) < 1e-9 && n >= 0.0 && n < static_cast<double>(entries.size())) {
        const fs::path& entry = entries[static_cast<std::size_t>(n)];
        // A number that names an entry fails here if that entry is not a file, without trying the
        // string.
        if (!isRegularFile(entry))
            return false;
        path = utf8Of(entry);
        return true;
    }
    if (text == nullptr || text->empty())
        return false;
    fs::path file(std::u8string(text->begin(), text->end()));
    // With no script folder, a relative path stays relative to the current directory.
    if (!file.is_absolute() && !instance.scriptFolder().empty())
        file = instance.scriptFolder() / file;
    if (!isRegularFile(file))
        return false;
    path = utf8Of(file);
    return true;
}

bool loadImageIntoSlot(Instance& instance, GfxImageSlot& slot, double x)
{
    std::string text;
    const bool hasText = stringText(instance, x, text);
    std::string path;
    // Without string text, only the numbered-entry route can succeed.
    if (!resolveImageFile(instance, x, hasText ? &text : nullptr, path) || path.empty())
        return false;

    SharedImageCache& cache = SharedImageCache::instance();
    SharedImage* image = cache.acquire(path);
    if (image == nullptr) {
        // Decoded outside the cache lock: two first loads of one path may both decode it.
        std::unique_ptr<lice::Bitmap> bitmap(lice::loadImage(path.c_str(), nullptr, false));
        if (!bitmap)
            return false;
        image = cache.insert(path, std::move(bitmap));
    }
    // The old picture is dropped only once the new one is held, so a failed resolve or decode
    // leaves the slot as it was; own is cleared because shared may be set only while own is empty.
    releaseSharedImage(slot.shared);
    slot.own.reset();
    slot.shared = image;
    return true;
}

std::int32_t GfxState::loadImage(std::int32_t slot, double x)
{
    // Numbers outside the constructed slot vector are refused here.
    if (slot < 0 || static_cast<std::size_t>(slot) >= images.size())
        return -1;
    return loadImageIntoSlot(instance, images[static_cast<std::size_t>(slot)], x) ? slot : -1;
}

} // namespace jsfx
