#pragma once

// The decoded files of the gfx image slots, shared by every slot and instance that loads the same path
// (SharedImageCache), and the loading of a file into a slot.

#include "jsfx/GfxImageSlot.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace jsfx {

class Instance;

// The process-wide table of decoded files by resolved path. A SharedImage lives while some slot holds
// it; the release of the last holder deletes it and removes its entry. A failed load never enters.
class SharedImageCache {
public:
    // The one cache of the process; it is never destroyed, so slots released during exit still find it.
    static SharedImageCache& instance();

    // The image cached under path with one more reference, or null.
    SharedImage* acquire(const std::string& path);
    // Enters a freshly decoded picture under path with one reference (held by the caller). When another
    // load of the same path entered meanwhile, the new image takes the entry; the older one stays with
    // its holders and is deleted by their last release.
    SharedImage* insert(const std::string& path, std::unique_ptr<lice::Bitmap> bitmap);
    // Drops one reference; the last one deletes the image and its entry.
    void release(SharedImage* image);

    std::size_t size();

private:
    using Entry = std::pair<std::string, SharedImage*>;
    std::vector<Entry>::iterator lowerBound(const std::string& path);

    std::recursive_mutex lock_;
    std::vector<Entry> entries_;  // sorted by path, byte by byte as unsigned characters
};

// The file gfx_loadimg names with the number x (the text of the string x names, or null): a
// "filename:" entry by position when x is a whole number below the entry count, else the string's path,
// relative to the script's folder unless absolute. True with the path (UTF-8) in path when that is an
// existing regular file.
bool resolveImageFile(const Instance& instance, double x, const std::string* text, std::string& path);

// Loads the file x names into slot through the shared cache and the image loaders. False (slot
// unchanged) when the file cannot be resolved or decoded.
bool loadImageIntoSlot(Instance& instance, GfxImageSlot& slot, double x);

} // namespace jsfx
