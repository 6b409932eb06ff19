// velmor-pack: the authors' archive and script packer, on the engine's own archive code.
#include "archive/archive_pack.h"
#include "build_settings.h"
#include "core/atomic_file.h"
#include "core/cp932.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace velmor;
namespace fs = std::filesystem;

// Packs, lists and extracts archives and scrambles script folders from the command line. main
// hands the arguments to run, which takes the first word as the command, lets parse sort the rest
// into options and plain words, checks the word count and passes the work to the packing
// functions. The archive format is derived from the file name. Bad usage travels as a thrown Usage
// and ends in exit status 2, while a standard exception ends in 1; nothing below main prints
// errors itself.
const char* const usage = R"(usage: velmor-pack COMMAND ...
  create ARCHIVE [-C DIR] [--compress] PATH...
        pack files and folders (taken whole) into ARCHIVE. The format follows the name:
        .vla a VLA archive (arc.vla, arc1.vla..arc9.vla; the script enables them with `vla`),
        .vl2 a two-digit archive (00.vl2..99.vl2; found without any command when 00.vl2 exists),
        any other name the simple archive (`arc "NAME|vlmrunarc.dll"`).
        Entries are named by their path from DIR (default: the current folder), in lower case
        with backslashes, as scripts name them. --compress: VLA entries LZSS-coded where that
        makes them smaller.
  list ARCHIVE [--prefix N]
        one line per entry: unpacked size, coding (stored, lzss, spb) and name.
  extract ARCHIVE [-C DIR] [--prefix N] [NAME...]
        write the entries (or the named ones) below DIR (default: the current folder). LZSS
        entries are decoded; SPB-coded pictures are written as stored.
        --prefix N: the N bytes (1 for `vl2`, 2 for `vl3`, 3 for both) before a VLA header.
  script GAME_DIR [OUTPUT]
        scramble the script files 0.txt..99.txt (00.txt..09.txt) of GAME_DIR into one file
        with this build's key: OUTPUT defaults to GAME_DIR/vlmbook.dat; a name ending in .zat
        takes the vlmbook.zat key. The engine reads it when no N.txt is present, so move the
        text files out of the folder you ship.
  --help, --version

Exit status: 0 done, 1 a file could not be read or written or an archive is damaged, 2 bad usage.
)";

// Not derived from std::exception, so main needs a separate handler for it; that separation is
// what keeps status 2 apart from status 1.
struct Usage {
    std::string message;
};

// One set of options serves all commands: parse accepts an option the chosen command has no use
// for, and run then ignores it.
struct Args {
    std::vector<std::string> words;
    fs::path dir = ".";
    bool compress = false;
    uint32_t prefix = 0;
};

// Options and words may be mixed in any order, and the words keep theirs, which run relies on: the
// first is the archive or game folder.
Args parse(const std::vector<std::string>& argv) {
    Args a;
    for (size_t i = 0; i < argv.size(); ++i) {
        const std::string& s = argv[i];
        // Advances the loop's own index, so the value is consumed here and never seen as a word or
        // option, even when it begins with a dash.
        auto value = [&]() -> std::string {
            if (i + 1 >= argv.size()) throw Usage{s + " needs a value"};
            return argv[++i];
        };
        if (s == "-C") {
            a.dir = value();
        } else if (s == "--compress") {
            a.compress = true;
        } else if (s == "--prefix") {
            std::string v = value();
            // Comparing whole strings rejects "12" or "1x", so the single digit converted below is
            // certain to give 0 to 3.
            if (v != "0" && v != "1" && v != "2" && v != "3") throw Usage{"--prefix takes 0, 1, 2 or 3"};
            a.prefix = static_cast<uint32_t>(v[0] - '0');
        } else if (s.size() > 1 && s[0] == '-') {
            throw Usage{"unknown option " + s};
        } else {
            a.words.push_back(s);
        }
    }
    return a;
}

// The numbers are those of Compression; an unlisted kind still gets a label, so listing goes on
// past such an entry.
const char* kind_name(uint8_t kind) {
    switch (kind) {
    case 0:
        return "stored";
    case 1:
        return "spb";
    case 2:
        return "lzss";
    default:
        return "unknown";
    }
}

int run(const std::vector<std::string>& argv) {
    if (argv.empty()) throw Usage{"no command given"};
    const std::string command = argv[0];
    // Recognised only as the first argument: after a command, parse rejects --help as an unknown
    // option.
    if (command == "--help" || command == "-h") {
        std::fputs(usage, stdout);
        return 0;
    }
    if (command == "--version") {
        std::printf("velmor-pack %s\n", VELMOR_VERSION);
        return 0;
    }
    Args a = parse({argv.begin() + 1, argv.end()});
    if (command == "create") {
        if (a.words.size() < 2) throw Usage{"create needs an archive and at least one file or folder"};
        fs::path archive = a.words[0];
        // The folder from -C goes only to the inputs; the archive path is used as typed.
        auto inputs = collect_pack_inputs(a.dir, {a.words.begin() + 1, a.words.end()});
        create_archive(archive, archive_format_of(archive), inputs, a.compress);
        std::printf("%s: %zu %s\n", archive.c_str(), inputs.size(), inputs.size() == 1 ? "file" : "files");
    } else if (command == "list") {
        if (a.words.size() != 1) throw Usage{"list needs one archive"};
        // Names are stored in CP932 and converted for the terminal.
        for (const auto& e : list_archive(a.words[0], archive_format_of(a.words[0]), a.prefix))
            std::printf("%10u %-6s %s\n", e.unpacked_size, kind_name(e.kind), cp932_to_utf8(e.name).c_str());
    } else if (command == "extract") {
        if (a.words.empty()) throw Usage{"extract needs an archive"};
        fs::path archive = a.words[0];
        extract_archive(archive, archive_format_of(archive), a.dir, {a.words.begin() + 1, a.words.end()},
                        a.prefix);
    } else if (command == "script") {
        if (a.words.empty() || a.words.size() > 2)
            throw Usage{"script needs a game folder and at most an output"};
        fs::path game = a.words[0];
        fs::path out = a.words.size() == 2 ? fs::path(a.words[1]) : game / "vlmbook.dat";
        // Only the output's extension picks the key, so the default vlmbook.dat and any name not
        // ending in .zat get dat_key.
        bool zat = out.extension() == ".zat";
        std::string bytes = scramble_script_folder(game, zat ? build::zat_key : build::dat_key);
        std::string error;
        if (!write_file_atomic(out, bytes, &error)) throw PackError(error);
    } else {
        throw Usage{"unknown command " + command};
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run({argv + 1, argv + argc});
    } catch (const Usage& u) {
        std::fprintf(stderr, "velmor-pack: %s (velmor-pack --help tells more)\n", u.message.c_str());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmor-pack: %s\n", e.what());
        return 1;
    }
}
