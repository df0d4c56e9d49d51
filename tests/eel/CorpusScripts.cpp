#include "tests/eel/CorpusScripts.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace eeltest {
namespace fs = std::filesystem;

namespace {

// Binary mode keeps the \r of Windows line ends; trim strips it for the marker and import tests,
// but section code keeps the raw lines.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Strips spaces, tabs and carriage returns from both ends, so "  @init\r" gives "@init"; an
// all-blank line gives "".
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// The result of one pass over a file: sections in file order, import names from the header, and a
// count of every line read, header and blank lines included.
struct Parsed {
    std::vector<CorpusSection> sections;
    std::vector<std::string> imports;
    std::size_t lines = 0;
};

Parsed parseFile(const std::string& text) {
    Parsed out;
    std::istringstream in(text);
    std::string line;
    // Points into out.sections and is taken again after every push_back, because the vector's
    // growth can move its elements.
    CorpusSection* current = nullptr;
    while (std::getline(in, line)) {
        ++out.lines;
        const std::string t = trim(line);
        if (!t.empty() && t[0] == '@') {
            // The name is the marker's text after @ up to the first space or tab: for "@sample
            // foo" the blank is at 7, so substr(1, 6) gives "sample"; "@init" has no blank and
            // gives "init".
            std::string name = t.substr(1, t.find_first_of(" \t") == std::string::npos ? std::string::npos : t.find_first_of(" \t") - 1);
            out.sections.push_back({name, ""});
            current = &out.sections.back();
            continue;
        }
        // Before the first @ line only lines starting with "import" count; the name is the trimmed
        // text after those six letters, so "import a.inc" gives "a.inc".
        if (!current) {
            if (t.rfind("import", 0) == 0) out.imports.push_back(trim(t.substr(6)));
            continue;
        }
        // Lines go in untrimmed and each is ended with a newline, so the section keeps its layout
        // and line count.
        current->code += line;
        current->code += '\n';
    }
    return out;
}

// Finds an imported file: beside the importer, then anywhere below the repository folder.
fs::path findImport(const fs::path& importer, const fs::path& repo, const std::string& name) {
    const fs::path beside = importer.parent_path() / name;
    if (fs::exists(beside)) return beside;
    // The fallback matches only the file name, dropping any folders in the import name, and takes
    // the first match of a directory walk whose order is unspecified.
    const std::string file = fs::path(name).filename().string();
    for (const auto& e : fs::recursive_directory_iterator(repo))
        if (e.is_regular_file() && e.path().filename() == file) return e.path();
    // An empty path means not found; both callers skip such an import silently.
    return {};
}

void collectImports(const fs::path& file, const fs::path& repo, std::set<fs::path>& seen, std::string& initCode) {
    // insert gives false for a path already visited, which ends the recursion on import cycles and
    // repeated imports.
    if (!seen.insert(file).second) return;
    const Parsed p = parseFile(readFile(file));
    for (const std::string& imp : p.imports) {
        const fs::path found = findImport(file, repo, imp);
        if (!found.empty()) collectImports(found, repo, seen, initCode);
    }
    // A file's own imports are appended before its @init, so the init code of what it depends on
    // comes first.
    for (const auto& s : p.sections)
        if (s.name == "init") initCode += s.code;
}

double standInValue(void*, int, double* const*) { return 0; }
// A slot of its own, like the plug-in's spl(n) and slider(n): handing back the argument's address would
// make spl(channel) = x overwrite the loop counter of a channel loop.
double* standInRef(void*, int, double* const*) {
    // thread_local gives each test thread its own slot, and the reset to 0 makes every call hand
    // back a slot reading 0, whatever an earlier call stored there.
    static thread_local double scratch;
    scratch = 0;
    return &scratch;
}

}  // namespace

std::vector<CorpusScript> loadCorpus(const fs::path& root) {
    std::vector<CorpusScript> out;
    // A missing corpus folder gives an empty list, which the corpus test treats as a reason to
    // skip.
    if (!fs::is_directory(root)) return out;
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().extension() == ".jsfx") files.push_back(e.path());
    // Sorting fixes the order of scripts, and so of test output, from run to run.
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
        const std::string text = readFile(f);
        // Any "<?" is taken as a preprocessor block, and the whole file is left out.
        if (text.find("<?") != std::string::npos) continue;
        const fs::path rel = fs::relative(f, root);
        // The first folder of the path relative to the root counts as the script's repository;
        // imports not found beside the script are searched for anywhere below it.
        const fs::path repo = root / *rel.begin();
        CorpusScript script;
        script.path = rel.string();
        const Parsed p = parseFile(text);
        script.lines = p.lines;
        std::string importedInit;
        // Seeding the set with the script itself keeps an import that leads back to it from
        // appending the script's own @init as imported code.
        std::set<fs::path> seen{f};
        for (const std::string& imp : p.imports) {
            const fs::path found = findImport(f, repo, imp);
            if (!found.empty()) collectImports(found, repo, seen, importedInit);
        }
        // All imported init code goes into one section placed before the script's own sections,
        // and only when there is some.
        if (!importedInit.empty()) script.sections.push_back({"imported init", importedInit});
        for (const auto& s : p.sections) script.sections.push_back(s);
        out.push_back(std::move(script));
    }
    return out;
}

// Built once by the lambda on the first call and kept for the life of the process, so the returned
// reference stays valid for every Vm that uses it.
const eel::FunctionTable& jsfxStandIns() {
    static const eel::FunctionTable* table = [] {
        auto* t = new eel::FunctionTable;
        const char* values[] = {
            "strlen", "strcat", "strcpy", "strcmp", "stricmp", "strncat", "strncpy", "strncmp", "strnicmp",
            "str_setlen", "strcpy_from", "strcpy_substr", "str_getchar", "str_setchar", "str_insert", "str_delsub",
            "sprintf", "printf", "match", "matchi", "atomic_setifequal", "atomic_exch", "atomic_add", "atomic_set",
            "atomic_get", "time", "time_precise", "sliderchange", "slider_automate", "slider_show", "slider_next_chg",
            "file_var", "file_mem", "file_avail", "file_open", "file_close", "file_rewind", "file_riff", "file_text",
            "file_string", "midirecv", "midisend", "midisend_buf", "midisend_str", "midirecv_buf", "midirecv_str",
            "midisyx", "get_host_numchan", "set_host_numchan", "get_pin_mapping", "set_pin_mapping",
            "get_pinmapper_flags", "set_pinmapper_flags", "get_host_placement", "export_buffer_to_project",
            "strcpy_fromslider", "gfx_rect", "gfx_line", "gfx_gradrect", "gfx_muladdrect", "gfx_deltablit",
            "gfx_transformblit", "gfx_circle", "gfx_triangle", "gfx_roundrect", "gfx_arc", "gfx_showmenu",
            "gfx_setcursor", "gfx_drawstr", "gfx_printf", "gfx_setimgdim", "gfx_loadimg", "gfx_blit", "gfx_setfont",
            "gfx_getfont", "gfx_set", "gfx_getdropfile", "gfx_getsyscol", "gfx_getchar"};
        const char* references[] = {"slider", "spl", "convolve_c", "fft", "ifft", "fft_real", "ifft_real",
                                    "fft_permute", "fft_ipermute", "mdct", "imdct", "gfx_lineto", "gfx_rectto",
                                    "gfx_blurto", "gfx_drawnumber", "gfx_drawchar", "gfx_measurestr",
                                    "gfx_measurechar", "gfx_setpixel", "gfx_getpixel", "gfx_getimgdim", "gfx_blitext"};
        // Every name uses the AtLeast rule so scripts may pass extra arguments; these are wired
        // through byReference to standInValue and give 0.
        for (const char* name : values) {
            eel::FunctionSpec s;
            s.name = name;
            s.rule = eel::ArgRule::AtLeast;
            s.byReference = standInValue;
            t->add(s);
        }
        // Names the plug-in uses as assignable places, such as spl(0) = x, return the address of
        // standInRef's scratch slot instead of a value.
        for (const char* name : references) {
            eel::FunctionSpec s;
            s.name = name;
            s.rule = eel::ArgRule::AtLeast;
            s.returnsReference = standInRef;
            t->add(s);
        }
        return t;
    }();
    return *table;
}

}  // namespace eeltest
