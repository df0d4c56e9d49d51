/*
 * Runs trial decodes of in-memory PNG, JPEG and GIF data and reports whether each one gets through
 * without a fault. For PNG and JPEG, libpng and libjpeg read from memory, and their error handlers
 * long-jump back into pngRows or jpegRows, which then return false. The public functions destroy
 * the decoder structures afterwards. The caller owns the row storage, so no jump skips a
 * destructor. GIF goes through GifTrial, which walks the header and blocks to the first image and
 * then pulls LZW output one index at a time, counting its work against a limit derived from the
 * image and data sizes.
 */
#include "plugin/ImageDataCheck.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace velk {

namespace {

// Cursor over the caller's data that readPngBytes advances. at never passes size, because each
// read is checked first.
struct ByteReader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
};

void readPngBytes(png_structp png, png_bytep out, png_size_t length)
{
    auto* reader = static_cast<ByteReader*>(png_get_io_ptr(png));
    // The subtraction cannot underflow while at <= size. png_error reaches pngFault, which jumps
    // away, so the copy never runs on a short read.
    if (length > reader->size - reader->at)
        png_error(png, "truncated");
    std::memcpy(out, reader->data + reader->at, length);
    reader->at += length;
}

// libpng's error function must not return, so this one jumps back to the setjmp in pngRows.
[[noreturn]] void pngFault(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// Warnings are dropped and do not fail the check.
void pngWarning(png_structp, png_const_charp) {}

// manager comes first, so the err pointer that libjpeg keeps can be cast back to the whole struct
// in jpegFault.
struct JpegFault {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void jpegFault(j_common_ptr info)
{
    // libjpeg calls this on a fatal error. It jumps to the setjmp in jpegRows instead of ending
    // the process.
    std::longjmp(reinterpret_cast<JpegFault*>(info->err)->jump, 1);
}

// These silence libjpeg's messages, so warnings neither print nor fail the check.
void jpegMessage(j_common_ptr, int) {}
void jpegOutput(j_common_ptr) {}

// Row storage kept outside the functions that jump, so no destructor is skipped by a long jump.
struct RowBuffer {
    std::vector<std::uint8_t> bytes;
};

bool pngRows(png_structp png, png_infop info, RowBuffer& row)
{
    // setjmp returns nonzero when pngFault jumps here from any libpng call below.
    if (setjmp(png_jmpbuf(png)) != 0)
        return false;
    png_read_info(png, info);
    // Interlaced images need every row read once per pass. For a non-interlaced image the pass
    // count is 1.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    // The buffer is sized after png_read_update_info, so it fits the row as libpng will deliver
    // it, with 16 bytes to spare.
    row.bytes.resize(png_get_rowbytes(png, info) + 16);
    // Reading every row of every pass drives libpng through the whole compressed stream, so damage
    // anywhere in it is found.
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, row.bytes.data(), nullptr);
    // Also reads the chunks that follow the image data.
    png_read_end(png, nullptr);
    return true;
}

// JUCE's source: the whole data at once; running out suspends the decoder instead of ending the image.
boolean suspendAtEnd(j_decompress_ptr)
{
    // Returning FALSE reports a suspension. Since all the data is already buffered, libjpeg's read
    // calls then return a suspended or short result, which jpegRows treats as a failure.
    return FALSE;
}

void skipWithinData(j_decompress_ptr decompress, long count)
{
    jpeg_source_mgr& source = *decompress->src;
    // Clamps the skip to what remains, so a skip past the end stops at the end. A zero or negative
    // count skips nothing.
    const std::size_t skipped = count > 0 ? std::min(std::size_t(count), source.bytes_in_buffer) : 0;
    source.next_input_byte += skipped;
    source.bytes_in_buffer -= skipped;
}

void noSourceAction(j_decompress_ptr) {}

// The steps of JUCE's decoder: header, output size, RGB output, every scan line. A suspension (the data
// ends early) counts as a fault, as JUCE would go on with a half-read header.
bool jpegRows(jpeg_decompress_struct& decompress, JpegFault& fault, RowBuffer& row)
{
    if (setjmp(fault.jump) != 0)
        return false;
    // A header that the data cuts short (JPEG_SUSPENDED) also fails here.
    if (jpeg_read_header(&decompress, TRUE) != JPEG_HEADER_OK)
        return false;
    jpeg_calc_output_dimensions(&decompress);
    decompress.out_color_space = JCS_RGB;
    if (!jpeg_start_decompress(&decompress))
        return false;
    // Computed in size_t, so width times components cannot overflow int.
    row.bytes.resize(std::size_t(decompress.output_width) * std::size_t(decompress.output_components) + 16);
    JSAMPROW rows[1] = {row.bytes.data()};
    // A result other than one line means libjpeg suspended, that is, the data ended inside the
    // scan.
    while (decompress.output_scanline < decompress.output_height)
        if (jpeg_read_scanlines(&decompress, rows, 1) != 1)
            return false;
    return true;
}

} // namespace

bool pngDecodesCleanly(const std::uint8_t* data, std::size_t size)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFault, pngWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    ByteReader reader{data, size};
    RowBuffer row;
    bool sound = false;
    // Without an info struct nothing is read and the result stays false, but the read struct is
    // still destroyed.
    if (info != nullptr) {
        png_set_read_fn(png, &reader, readPngBytes);
        sound = pngRows(png, info, row);
    }
    // Destruction happens here, after pngRows has returned, whether it finished or was reached by
    // a jump.
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    return sound;
}

bool jpegDecodesCleanly(const std::uint8_t* data, std::size_t size)
{
    jpeg_decompress_struct decompress;
    JpegFault fault;
    // The standard manager with its exit and message hooks replaced, so faults jump and messages
    // stay silent.
    decompress.err = jpeg_std_error(&fault.manager);
    fault.manager.error_exit = jpegFault;
    fault.manager.emit_message = jpegMessage;
    fault.manager.output_message = jpegOutput;
    jpeg_create_decompress(&decompress);
    // The source covers the whole data at once: the buffer starts full and fill_input_buffer never
    // adds to it.
    jpeg_source_mgr source{};
    source.init_source = noSourceAction;
    source.fill_input_buffer = suspendAtEnd;
    source.skip_input_data = skipWithinData;
    // libjpeg's stock restart-marker recovery.
    source.resync_to_restart = jpeg_resync_to_restart;
    source.term_source = noSourceAction;
    source.next_input_byte = data;
    source.bytes_in_buffer = size;
    decompress.src = &source;
    RowBuffer row;
    const bool sound = jpegRows(decompress, fault, row);
    // Runs on both paths, after jpegRows has returned.
    jpeg_destroy_decompress(&decompress);
    return sound;
}

// ---- GIF ---------------------------------------------------------------------------------------------

namespace {

// JUCE's GIF decoding steps over the data, without pixels: the first image of the file, its LZW codes
// read as JUCE reads them. Any step that would leave JUCE's tables, stack, buffer or palette, data that
// ends before the image does, or more work than the image can need makes the data unsound.
class GifTrial {
public:
    GifTrial(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // Reads the header and logical screen, skips the global palette, then scans blocks up to the
    // first image descriptor. It returns false for a bad signature, a zero screen size, a file
    // with no image, or data that ends early.
    bool run()
    {
        std::uint8_t header[10];
        if (!read(header, 10) || (std::memcmp(header, "GIF87a", 6) != 0 && std::memcmp(header, "GIF89a", 6) != 0))
            return false;
        // Screen width and height are little-endian, and either one being 0 fails.
        if ((header[6] | (header[7] << 8)) == 0 || (header[8] | (header[9] << 8)) == 0)
            return false;
        std::uint8_t screen[3];
        if (!read(screen, 3))
            return false;
        // Bit 7 flags a palette of 2 << (flags & 7) entries of 3 bytes each. Flags 0x87 give 256
        // entries, or 768 bytes.
        if ((screen[0] & 0x80) != 0 && !skip(3 * (std::size_t(2) << (screen[0] & 7))))
            return false;
        for (;;) {
            std::uint8_t block = 0;
            if (!read(&block, 1) || block == ';')
                return false;  // no image
            if (block == '!') {
                if (!skipExtension())
                    return false;
                continue;
            }
            // Any other byte is passed over one at a time until an introducer turns up.
            if (block != ',')
                continue;
            std::uint8_t descriptor[9];
            if (!read(descriptor, 9))
                return false;
            // Width and height are descriptor bytes 4 to 7, after the 4 bytes of position.
            width_ = descriptor[4] | (descriptor[5] << 8);
            height_ = descriptor[6] | (descriptor[7] << 8);
            if (width_ < 1 || height_ < 1)
                return false;
            if ((descriptor[8] & 0x80) != 0 && !skip(3 * (std::size_t(2) << (descriptor[8] & 7))))
                return false;
            // Bit 6 of the packed byte marks an interlaced image.
            return image((descriptor[8] & 0x40) != 0);
        }
    }

private:
    // GIF codes are at most 12 bits wide, so the table has 4096 entries.
    static constexpr int kMaxCode = 1 << 12;
    static constexpr int kStackSize = 2 * kMaxCode;
    // Room for the 2 carried-over bytes plus the largest sub-block of 255 bytes.
    static constexpr int kBufferSize = 260;

    bool read(std::uint8_t* out, std::size_t count)
    {
        // Cannot underflow, since at_ never passes size_.
        if (count > size_ - at_)
            return false;
        std::memcpy(out, data_ + at_, count);
        at_ += count;
        return true;
    }

    bool skip(std::size_t count)
    {
        if (count > size_ - at_)
            return false;
        at_ += count;
        return true;
    }

    // A data block into buffer_ at offset; its length, or -1 at the end of the data.
    int dataBlock(int offset)
    {
        std::uint8_t n = 0;
        if (!read(&n, 1))
            return -1;
        // Records whether the last sub-block was the zero terminator, which lzwByte checks when it
        // meets the end code.
        blockIsZero_ = n == 0;
        if (n != 0 && !read(buffer_ + offset, n))
            return -1;
        return n;
    }

    // Reads the label byte, then sub-blocks until the zero-length terminator. It returns true only
    // when the terminator comes before the data ends.
    bool skipExtension()
    {
        std::uint8_t type = 0;
        if (!read(&type, 1))
            return false;
        int n = 0;
        do
            n = dataBlock(2);
        while (n > 0);
        return n == 0;
    }

    // One code of codeSize bits; -1 when the data has ended; unsound (false) on a fault.
    bool code(int codeSize, int& result)
    {
        // Every code read counts toward workLimit_, which bounds the total work of one image. Code
        // sizes above 16 are refused.
        if (++work_ > workLimit_ || codeSize > 16)
            return false;
        // Refills when the next code would reach the end of the buffered bits.
        if (currentBit_ + codeSize >= lastBit_) {
            if (finished_) {
                result = -1;
                return true;
            }
            // Before the first block JUCE carries over bytes from before its buffer: harmless, and only
            // for bits that are never used.
            buffer_[0] = lastByteIndex_ >= 2 ? buffer_[lastByteIndex_ - 2] : 0;
            buffer_[1] = lastByteIndex_ >= 1 ? buffer_[lastByteIndex_ - 1] : 0;
            const int n = dataBlock(2);
            if (n < 0)
                return false;  // data ends inside the image
            if (n == 0)
                finished_ = true;
            lastByteIndex_ = 2 + n;
            // Unread bits shift to the front, behind the two carried bytes. After a 255-byte block
            // lastBit_ is 2056, so a currentBit_ of 2050 becomes 2050 - 2056 + 16 = 10.
            currentBit_ = currentBit_ - lastBit_ + 16;
            lastBit_ = (2 + n) * 8;
        }
        // Rejects a bit position before the buffer, or a code whose last bit would fall past
        // buffer_.
        if (currentBit_ < 0 || ((currentBit_ + codeSize - 1) >> 3) >= kBufferSize)
            return false;
        result = 0;
        for (int j = 0, i = currentBit_; j < codeSize; ++j, ++i)
            result |= ((buffer_[i >> 3] >> (i & 7)) & 1) << j;
        currentBit_ += codeSize;
        return true;
    }

    bool push(int value)
    {
        // Refuses to write past the stack's end.
        if (sp_ >= kStackSize)
            return false;
        stack_[sp_++] = value;
        return true;
    }

    static bool inTable(int code) { return code >= 0 && code < kMaxCode; }

    // table_[0] holds prefixes and table_[1] suffixes. Root codes map to themselves, so with
    // clearCode_ 256, codes 0 to 255 have suffix 0 to 255.
    void clearTable()
    {
        for (int i = 0; i < kMaxCode; ++i) {
            table_[0][i] = 0;
            table_[1][i] = i < clearCode_ ? i : 0;
        }
    }

    // The next palette index, or a negative number at the end; false on a fault.
    bool lzwByte(int& index)
    {
        // On the first call, leading clear codes are skipped and the first code is returned
        // directly as a pixel.
        if (fresh_) {
            fresh_ = false;
            do {
                if (!code(codeSize_, firstCode_))
                    return false;
                oldCode_ = firstCode_;
            } while (firstCode_ == clearCode_);
            index = firstCode_;
            return true;
        }
        // Pixels of a multi-pixel code decoded earlier come off the stack in order.
        if (sp_ > 0) {
            index = stack_[--sp_];
            return true;
        }
        int c = 0;
        for (;;) {
            if (!code(codeSize_, c))
                return false;
            if (c < 0)
                break;
            // A clear code resets the table and the code size, and the next code becomes a pixel
            // directly.
            if (c == clearCode_) {
                clearTable();
                codeSize_ = setCodeSize_ + 1;
                maxCodeSize_ = 2 * clearCode_;
                maxCode_ = clearCode_ + 2;
                sp_ = 0;
                if (!code(codeSize_, firstCode_))
                    return false;
                oldCode_ = firstCode_;
                index = firstCode_;
                return true;
            }
            // If the zero terminator was already read, the image ends. Otherwise the remaining
            // sub-blocks are drained, and the image ends here only when the data runs out.
            if (c == endCode_) {
                if (blockIsZero_) {
                    index = -2;
                    return true;
                }
                int n = 0;
                while ((n = dataBlock(2)) > 0) {
                }
                if (n != 0) {
                    index = -2;
                    return true;
                }
            }
            const int incode = c;
            // A code not yet in the table decodes as the previous code followed by the previous
            // first pixel, which is pushed first.
            if (c >= maxCode_) {
                if (!push(firstCode_))
                    return false;
                c = oldCode_;
            }
            // Follows prefix links down to a root code and pushes the suffixes. Each code is
            // checked to be in range before it indexes the table.
            while (c >= clearCode_) {
                if (!inTable(c) || !push(table_[1][c]))
                    return false;
                // A code that is its own prefix would loop forever, so it ends the image.
                if (c == table_[0][c]) {
                    index = -2;
                    return true;
                }
                c = table_[0][c];
            }
            if (!inTable(c) || !push(firstCode_ = table_[1][c]))
                return false;
            // While the table has room, the new entry is the previous code plus this one's first
            // pixel. The code size grows when maxCode_ reaches the current power of two, for
            // example from 9 to 10 bits at 512.
            if ((c = maxCode_) < kMaxCode) {
                table_[0][c] = oldCode_;
                table_[1][c] = firstCode_;
                ++maxCode_;
                if (maxCode_ >= maxCodeSize_ && maxCodeSize_ < kMaxCode) {
                    maxCodeSize_ <<= 1;
                    ++codeSize_;
                }
            }
            oldCode_ = incode;
            if (sp_ > 0) {
                index = stack_[--sp_];
                return true;
            }
        }
        // Reached only once code has given -1 after the terminator, so the index returned is
        // negative.
        index = c;
        return true;
    }

    // Sets up the LZW state from the minimum code size, which must be at most 8. It then walks
    // pixel positions until the image is covered, the stream ends, or a fault occurs.
    bool image(bool interlaced)
    {
        std::uint8_t minimumCodeSize = 0;
        if (!read(&minimumCodeSize, 1) || minimumCodeSize > 8)
            return false;
        setCodeSize_ = minimumCodeSize;
        codeSize_ = setCodeSize_ + 1;
        // For a minimum size of 8: the clear code is 256, the end code 257, the first free code
        // 258, and codes start at 9 bits.
        clearCode_ = 1 << setCodeSize_;
        endCode_ = clearCode_ + 1;
        maxCodeSize_ = 2 * clearCode_;
        maxCode_ = clearCode_ + 2;
        fresh_ = true;
        clearTable();
        const long long pixels = (long long)width_ * height_;
        // For 100×100 pixels from 2000 bytes, the limit is 40000 + 16000 + 1024 = 57024 code
        // reads.
        workLimit_ = 4 * pixels + 8 * (long long)size_ + 1024;

        int x = 0, y = 0, step = 8, pass = 0;
        for (;;) {
            int index = 0;
            if (!lzwByte(index))
                return false;
            // A stream that ends before the last pixel still counts as sound.
            if (index < 0)
                return true;
            // A palette index must fit in a byte.
            if (index > 255)
                return false;
            if (++x == width_) {
                x = 0;
                // Interlaced rows come in four passes: every 8th row from 0, every 8th from 4,
                // every 4th from 2, then every 2nd from 1. After the fourth pass the image is
                // complete.
                if (interlaced) {
                    y += step;
                    while (y >= height_) {
                        switch (++pass) {
                        case 1: y = 4; step = 8; break;
                        case 2: y = 2; step = 4; break;
                        case 3: y = 1; step = 2; break;
                        default: return true;
                        }
                    }
                } else if (++y >= height_) {
                    return true;
                }
            }
        }
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    int width_ = 0, height_ = 0;
    std::uint8_t buffer_[kBufferSize] = {};
    bool blockIsZero_ = false, fresh_ = false, finished_ = false;
    int currentBit_ = 0, lastBit_ = 0, lastByteIndex_ = 0;
    int codeSize_ = 0, setCodeSize_ = 0, maxCode_ = 0, maxCodeSize_ = 0;
    int firstCode_ = 0, oldCode_ = 0, clearCode_ = 0, endCode_ = 0;
    int table_[2][kMaxCode] = {};
    int stack_[kStackSize] = {};
    int sp_ = 0;
    long long work_ = 0, workLimit_ = 0;
};

} // namespace

bool gifDecodesCleanly(const std::uint8_t* data, std::size_t size)
{
    if (data == nullptr)
        return false;
    // Heap-allocated, because its table and stack alone hold 16384 ints.
    auto trial = std::make_unique<GifTrial>(data, size);
    return trial->run();
}

} // namespace velk
