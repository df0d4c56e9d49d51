#include "plugin/ImageDataCheck.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace velk {

namespace {

struct ByteReader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
};

void readPngBytes(png_structp png, png_bytep out, png_size_t length)
{
    auto* reader = static_cast<ByteReader*>(png_get_io_ptr(png));
    if (length > reader->size - reader->at)
        png_error(png, "truncated");
    std::memcpy(out, reader->data + reader->at, length);
    reader->at += length;
}

[[noreturn]] void pngFault(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

struct JpegFault {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void jpegFault(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegFault*>(info->err)->jump, 1);
}

void jpegMessage(j_common_ptr, int) {}
void jpegOutput(j_common_ptr) {}

// Row storage kept outside the functions that jump, so no destructor is skipped by a long jump.
struct RowBuffer {
    std::vector<std::uint8_t> bytes;
};

bool pngRows(png_structp png, png_infop info, RowBuffer& row)
{
    if (setjmp(png_jmpbuf(png)) != 0)
        return false;
    png_read_info(png, info);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    row.bytes.resize(png_get_rowbytes(png, info) + 16);
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, row.bytes.data(), nullptr);
    png_read_end(png, nullptr);
    return true;
}

bool jpegRows(jpeg_decompress_struct& decompress, JpegFault& fault, RowBuffer& row)
{
    if (setjmp(fault.jump) != 0)
        return false;
    if (jpeg_read_header(&decompress, TRUE) != JPEG_HEADER_OK)
        return false;
    jpeg_start_decompress(&decompress);
    row.bytes.resize(std::size_t(decompress.output_width) * std::size_t(decompress.output_components) + 16);
    JSAMPROW rows[1] = {row.bytes.data()};
    while (decompress.output_scanline < decompress.output_height)
        if (jpeg_read_scanlines(&decompress, rows, 1) != 1)
            return false;
    jpeg_finish_decompress(&decompress);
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
    if (info != nullptr) {
        png_set_read_fn(png, &reader, readPngBytes);
        sound = pngRows(png, info, row);
    }
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    return sound;
}

bool jpegDecodesCleanly(const std::uint8_t* data, std::size_t size)
{
    jpeg_decompress_struct decompress;
    JpegFault fault;
    decompress.err = jpeg_std_error(&fault.manager);
    fault.manager.error_exit = jpegFault;
    fault.manager.emit_message = jpegMessage;
    fault.manager.output_message = jpegOutput;
    jpeg_create_decompress(&decompress);
    jpeg_mem_src(&decompress, data, static_cast<unsigned long>(size));
    RowBuffer row;
    const bool sound = jpegRows(decompress, fault, row);
    jpeg_destroy_decompress(&decompress);
    return sound;
}

} // namespace velk
