// The argument counts every function of the host set, the gfx set, the string set and the transform and
// atomic sets accepts: each count in its range compiles, one fewer and one more (when the range ends)
// are compile errors; and every documented call form, optional arguments included, compiles.

#include "tests/instance/InstanceTestSupport.h"

#include <string>

namespace jsfx::testing {
namespace {

// A maximum of kAny means any count from the minimum up is accepted.
constexpr int kAny = -1;  // no upper limit

// One function's accepted argument counts, from minimum to maximum inclusive.
struct ArgumentRange {
    const char* name;
    int minimum;
    int maximum;
};

// Calls the compiler must accept or reject, by function name. Each name is tried with counts
// around its range by EachFunctionTakesExactlyItsRange.
const ArgumentRange kRanges[] = {
    // host
    {"time", 0, kAny}, {"time_precise", 0, kAny}, {"sliderchange", 1, kAny}, {"slider_automate", 1, kAny},
    {"slider_show", 1, kAny}, {"slider_next_chg", 1, kAny}, {"slider", 1, 1}, {"spl", 1, 1}, {"file_var", 2, 2},
    {"file_mem", 3, 3}, {"file_avail", 1, 1}, {"file_open", 1, kAny}, {"file_close", 1, 1}, {"file_rewind", 1, 1},
    {"file_riff", 3, 3}, {"file_text", 1, 1}, {"file_string", 2, kAny}, {"midirecv", 0, kAny},
    {"midisend", 0, kAny}, {"midisend_buf", 0, kAny}, {"midisend_str", 0, kAny}, {"midirecv_buf", 0, kAny},
    {"midirecv_str", 0, kAny}, {"midisyx", 0, kAny}, {"get_host_numchan", 0, kAny}, {"set_host_numchan", 0, kAny},
    {"get_pin_mapping", 0, kAny}, {"set_pin_mapping", 0, kAny}, {"get_pinmapper_flags", 0, kAny},
    {"set_pinmapper_flags", 0, kAny}, {"get_host_placement", 0, kAny}, {"export_buffer_to_project", 0, kAny},
    // transforms and atomics
    {"convolve_c", 3, 3}, {"fft", 2, 2}, {"ifft", 2, 2}, {"fft_real", 2, 2}, {"ifft_real", 2, 2},
    {"fft_permute", 2, 2}, {"fft_ipermute", 2, 2}, {"mdct", 2, 2}, {"imdct", 2, 2}, {"atomic_setifequal", 3, 3},
    {"atomic_exch", 2, 2}, {"atomic_add", 2, 2}, {"atomic_set", 2, 2}, {"atomic_get", 1, 1},
    // strings
    {"strlen", 1, 1}, {"strcat", 2, 2}, {"strcpy", 2, 2}, {"strcmp", 2, 2}, {"stricmp", 2, 2}, {"strncat", 3, 3},
    {"strncpy", 3, 3}, {"strncmp", 3, 3}, {"strnicmp", 3, 3}, {"str_setlen", 2, 2}, {"strcpy_from", 3, 3},
    {"strcpy_substr", 3, 4}, {"str_getchar", 2, 3}, {"str_setchar", 3, 4}, {"str_insert", 3, 3},
    {"str_delsub", 3, 3}, {"sprintf", 2, kAny}, {"printf", 1, kAny}, {"match", 2, kAny}, {"matchi", 2, kAny},
    // gfx
    {"strcpy_fromslider", 2, kAny}, {"gfx_lineto", 2, 3}, {"gfx_rectto", 2, 2}, {"gfx_rect", 4, kAny},
    {"gfx_line", 4, kAny}, {"gfx_gradrect", 8, kAny}, {"gfx_muladdrect", 7, kAny}, {"gfx_deltablit", 9, kAny},
    {"gfx_transformblit", 8, 8}, {"gfx_circle", 3, kAny}, {"gfx_triangle", 6, kAny}, {"gfx_roundrect", 5, kAny},
    {"gfx_arc", 5, kAny}, {"gfx_blurto", 2, 2}, {"gfx_showmenu", 1, 1}, {"gfx_setcursor", 1, kAny},
    {"gfx_drawnumber", 2, 2}, {"gfx_drawchar", 1, 1}, {"gfx_drawstr", 1, kAny}, {"gfx_measurestr", 3, 3},
    {"gfx_measurechar", 3, 3}, {"gfx_printf", 1, kAny}, {"gfx_setpixel", 3, 3}, {"gfx_getpixel", 3, 3},
    {"gfx_getimgdim", 3, 3}, {"gfx_setimgdim", 3, 3}, {"gfx_loadimg", 2, 2}, {"gfx_blitext", 3, 3},
    {"gfx_blit", 1, kAny}, {"gfx_setfont", 1, kAny}, {"gfx_getfont", 0, kAny}, {"gfx_set", 1, kAny},
    {"gfx_getdropfile", 1, kAny}, {"gfx_getsyscol", 0, kAny}, {"gfx_getchar", 0, kAny},
};

// A call of name with count plain variables as arguments.
std::string callWith(const char* name, int count)
{
    // callWith("fft", 2) gives "fft(a0, a1);", and callWith("time", 0) gives "time();".
    std::string call = std::string(name) + "(";
    for (int i = 0; i < count; ++i)
        call += (i == 0 ? "a" : ", a") + std::to_string(i);
    return call + ");";
}

// Compiles the code in the instance's own VM, frees the result, and reports only whether
// compilation returned code. The pointer is compared after the free but never read, so each call
// cleans up after itself.
bool compiles(Instance& instance, const std::string& code)
{
    eel::Code* compiled = instance.vm().compile(code);
    instance.vm().freeCode(compiled);
    return compiled != nullptr;
}

TEST(ArgumentCounts, EachFunctionTakesExactlyItsRange)
{
    // One instance serves every call, so all the functions are compiled in the same VM.
    InstancePtr instance = makeInstance("desc:counts\n@gfx\n0;\n");
    ASSERT_TRUE(instance);
    // Open ranges are tried up to three past their minimum, since there is no upper end to step
    // beyond.
    constexpr int kTriedPastAnOpenRange = 3;
    for (const ArgumentRange& range : kRanges) {
        // For slider (1..1) counts 0, 1 and 2 are tried and only 1 is accepted. For gfx_gradrect
        // (8..kAny) counts 7 to 11 are tried and only 7 is rejected.
        const int last = range.maximum == kAny ? range.minimum + kTriedPastAnOpenRange : range.maximum + 1;
        // The std::max keeps the first count at zero for functions whose minimum is 0, such as
        // time.
        for (int count = std::max(0, range.minimum - 1); count <= last; ++count) {
            // A count passes when it is at least the minimum and, for closed ranges, at most the
            // maximum.
            const bool accepted = count >= range.minimum && (range.maximum == kAny || count <= range.maximum);
            const std::string call = callWith(range.name, count);
            // On a mismatch the message shows the call and the VM's last error text.
            EXPECT_EQ(compiles(*instance, call), accepted) << call << ": " << instance->vm().lastError();
        }
    }
}

// The call forms the published language documentation gives, optional arguments written out, and the
// forms published scripts use where they leave arguments out.
TEST(ArgumentCounts, DocumentedFormsCompile)
{
    InstancePtr instance = makeInstance("desc:forms\n@gfx\n0;\n");
    ASSERT_TRUE(instance);
    // Each string may hold several statements. They compile as one unit, so a single rejected call
    // fails the whole line.
    const char* const forms[] = {
        "gfx_set(r, g, b, a, mode, dest, a2);",
        "gfx_lineto(x, y); gfx_lineto(x, y, aa);",
        "gfx_line(x, y, x2, y2); gfx_line(x, y, x2, y2, aa);",
        "gfx_rectto(x, y); gfx_rect(x, y, w, h); gfx_rect(x, y, w, h, filled);",
        "gfx_setpixel(r, g, b); gfx_getpixel(r, g, b); gfx_drawnumber(n, digits); gfx_drawchar(c);",
        "gfx_drawstr(s); gfx_drawstr(s, flags, right, bottom);",
        "gfx_measurestr(s, w, h); gfx_measurechar(c, w, h);",
        "gfx_setfont(1); gfx_setfont(1, face, size, flags);",
        "gfx_getfont(); gfx_getfont(#face); gfx_getfont(#face, ascent, descent, leading);",
        "gfx_printf(\"%d\", 1); gfx_blurto(x, y);",
        "gfx_blit(src, scale, rot);",
        "gfx_blit(src, scale, rot, srcx, srcy, srcw, srch, dx, dy, dw, dh, rotxoffs, rotyoffs);",
        "gfx_blitext(src, list, rot); gfx_getimgdim(img, w, h); gfx_setimgdim(img, w, h); gfx_loadimg(img, file);",
        "gfx_gradrect(x, y, w, h, r, g, b, a);",
        "gfx_gradrect(x, y, w, h, r, g, b, a, drdx, dgdx, dbdx, dadx, drdy, dgdy, dbdy, dady);",
        "gfx_muladdrect(x, y, w, h, mr, mg, mb); gfx_muladdrect(x, y, w, h, mr, mg, mb, ma, ar, ag, ab, aa);",
        "gfx_deltablit(src, sx, sy, sw, sh, dx, dy, dw, dh);",
        "gfx_deltablit(src, sx, sy, sw, sh, dx, dy, dw, dh, dsdx, dtdx, dsdy, dtdy, dsdxdy, dtdxdy, clip);",
        "gfx_transformblit(img, x, y, w, h, divw, divh, table);",
        "gfx_circle(x, y, r); gfx_circle(x, y, r, fill, aa);",
        "gfx_roundrect(x, y, w, h, radius); gfx_roundrect(x, y, w, h, radius, aa);",
        "gfx_arc(x, y, r, a1, a2); gfx_arc(x, y, r, a1, a2, aa);",
        "gfx_triangle(x1, y1, x2, y2, x3, y3); gfx_triangle(x1, y1, x2, y2, x3, y3, x4, y4);",
        "gfx_getchar(); gfx_getchar(c); gfx_getchar(c, unicode);",
        "gfx_showmenu(\"a|b\"); gfx_setcursor(id); gfx_setcursor(id, \"name\");",
        "gfx_getsyscol(); gfx_getdropfile(i); gfx_getdropfile(i, #name);",
        "strcpy_fromslider(#s, slider1);",
        "str_getchar(s, 0); str_getchar(s, 0, 'cu'); str_setchar(s, 0, 65); str_setchar(s, 0, 65, 'cu');",
        "strcpy_substr(#d, s, 1); strcpy_substr(#d, s, 1, 2);",
        "time(); time(t); time_precise(); time_precise(t);",
        "slider_show(1); slider_show(1, 0); midirecv(o, m1, m2); midirecv(o, m1, m2, m3);",
    };
    // Every form must compile, and a failure prints the VM's error for that form.
    for (const char* form : forms)
        EXPECT_TRUE(compiles(*instance, form)) << form << ": " << instance->vm().lastError();
}

} // namespace
} // namespace jsfx::testing
