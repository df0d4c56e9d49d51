/*
 * Keeps a singly linked list of loader records, starting with the built-in BMP loader.
 * insertImageLoader adds records at the head under a mutex, while readers walk the list through
 * the atomic head pointer without locking. loadImage walks it once with extension checks and, when
 * asked, a second time without them.
 */
#include "lice/ImageLoader.h"

#include <atomic>
#include <mutex>

namespace lice {

namespace {

ImageLoader bmpLoader{loadBmp, bmpExtensions, nullptr};
std::atomic<ImageLoader*> head{&bmpLoader};
std::mutex insertMutex;

} // namespace

void insertImageLoader(ImageLoader& loader)
{
    const std::lock_guard<std::mutex> lock(insertMutex);
    for (ImageLoader* l = head.load(); l != nullptr; l = l->next)
        if (l == &loader)
            return;
    // The record's next is set before it becomes the head, so a reader that loads the new head
    // also reaches every older record.
    loader.next = head.load();
    head.store(&loader);
}

ImageLoader* firstImageLoader()
{
    return head.load();
}

Bitmap* loadImage(const char* fileName, Bitmap* target, bool retryIgnoringExtension)
{
    if (fileName == nullptr || *fileName == 0)
        return nullptr;
    for (int pass = 0; pass < (retryIgnoringExtension ? 2 : 1); ++pass) {
        for (ImageLoader* l = head.load(); l != nullptr; l = l->next) {
            if (l->load == nullptr)
                continue;
            if (Bitmap* result = l->load(fileName, pass == 0, target))
                return result;
        }
    }
    return nullptr;
}

} // namespace lice
