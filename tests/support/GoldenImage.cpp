/*
 * Compares a rendered bitmap pixel by pixel with a PNG reference under the source folder and
 * returns a gtest assertion result. A missing reference is either written, when
 * VELK_UPDATE_GOLDENS is exactly "1", or reported. A size mismatch or differing pixels write the
 * actual picture to golden-actual under the build folder. That file takes only the reference's
 * file name, so references sharing a file name in different folders write to the same file there.
 */
#include "tests/support/GoldenImage.h"

#include "lice/PngFile.h"

#include <cstdlib>
#include <filesystem>

#ifndef VELK_SOURCE_DIR
#error "GoldenImage.cpp needs VELK_SOURCE_DIR (velk_add_gtest defines it)"
#endif

namespace velk::testing {

namespace {

std::string writeActual(const lice::Bitmap& actual, const std::string& goldenPath)
{
    const std::filesystem::path folder = std::filesystem::path(VELK_BINARY_DIR) / "golden-actual";
    // Errors creating the folder are ignored here; writePng then fails on its own.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::filesystem::path file = folder / std::filesystem::path(goldenPath).filename();
    lice::writePng(file.string(), actual);
    return file.string();
}

} // namespace

::testing::AssertionResult matchesGolden(const lice::Bitmap& actual, const std::string& goldenPath, int tolerance)
{
    const std::filesystem::path golden = std::filesystem::path(VELK_SOURCE_DIR) / goldenPath;
    const std::unique_ptr<lice::MemBitmap> expected = lice::readPng(golden.string());
    if (!expected) {
        const char* update = std::getenv("VELK_UPDATE_GOLDENS");
        if (update != nullptr && std::string(update) == "1") {
            // Without an error_code argument, create_directories throws if the folder cannot be
            // made.
            std::filesystem::create_directories(golden.parent_path());
            lice::writePng(golden.string(), actual);
            return ::testing::AssertionFailure() << "wrote missing reference " << golden.string();
        }
        return ::testing::AssertionFailure() << "no reference picture " << golden.string() << "; actual written to "
                                             << writeActual(actual, goldenPath);
    }
    if (expected->width() != actual.width() || expected->height() != actual.height())
        return ::testing::AssertionFailure() << "size " << actual.width() << " x " << actual.height() << " instead of "
                                             << expected->width() << " x " << expected->height() << "; actual written to "
                                             << writeActual(actual, goldenPath);
    int differing = 0;
    int firstX = -1, firstY = -1;
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            const lice::Pixel a = actual.row(y)[x];
            const lice::Pixel e = expected->row(y)[x];
            // Checks the four 8-bit channels of the 32-bit pixel in turn. With the default
            // tolerance 2, channel values 100 and 103 differ by 3 and mark the pixel.
            for (int shift = 0; shift < 32; shift += 8) {
                if (std::abs(int((a >> shift) & 255) - int((e >> shift) & 255)) > tolerance) {
                    if (differing++ == 0) {
                        firstX = x;
                        firstY = y;
                    }
                    // One differing channel is enough, so each pixel is counted at most once.
                    break;
                }
            }
        }
    }
    if (differing == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " pixels differ from " << goldenPath << ", first at ("
                                         << firstX << ", " << firstY << "); actual written to "
                                         << writeActual(actual, goldenPath);
}

} // namespace velk::testing
