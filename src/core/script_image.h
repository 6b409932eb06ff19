// The Script image: every script file in one cp932 buffer, read in place at the Script cursor,
// with the file start table, the label index and the script header's screen size and border.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velmor {

struct Engine;
class FileLookup;

inline constexpr int script_file_count = 100;
inline constexpr int32_t max_labels = 10000;
inline constexpr int32_t default_global_border = 200;
inline constexpr int32_t max_global_border = 4094;
// The scrambled script, in the order they are looked for when there is no 0.txt or 00.txt.
inline constexpr const char* scrambled_script_files[] = {"vlmbook.zat", "vlmbook.dat"};

// A byte buffer whose growth does not zero memory that is overwritten anyway.
template <typename T> struct UninitialisedAllocator : std::allocator<T> {
    template <typename U> struct rebind { using other = UninitialisedAllocator<U>; };
    template <typename U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <typename U, typename... Args> void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using ImageBuffer = std::vector<char, UninitialisedAllocator<char>>;

struct ScriptImage {
    // The text, its NUL, then zero bytes up to the capacity; the scratch zone lies in that tail.
    ImageBuffer bytes;
    int32_t length = 0;         // bytes before the terminating NUL
    int32_t scratch_offset = 0; // where text handed in from outside is run
    bool multi_file = false;
    std::string single_file; // the scrambled file read in single-file mode, as on disk
    std::array<int32_t, script_file_count> file_ends{}; // offset of the LF that closes file n
    int32_t cursor = 0;

    // The header's settings outlive a reload unless the new header sets them.
    int32_t screen_width = 640;
    int32_t screen_height = 480;
    int32_t global_border = default_global_border;

    // Offsets of every LF, built on first use by locate().
    std::vector<int32_t> line_feeds;

    char at(int32_t offset) const {
        return offset >= 0 && static_cast<size_t>(offset) < bytes.size() ? bytes[offset] : '\0';
    }
    char current() const { return at(cursor); }
    const char* data() const { return bytes.data(); }

    void clear();
    // Copies outside text into the scratch zone (growing the buffer if needed) and returns its offset.
    int32_t put_scratch(std::string_view text);
};

struct LabelEntry {
    int32_t position = 0;
    std::string name; // lowered, without '*'
};

struct LabelTable {
    std::vector<LabelEntry> entries;                // in script order
    std::unordered_map<std::string, int32_t> index; // name -> entry number

    void clear() {
        entries.clear();
        index.clear();
    }
};

// A command word or label name, as read by read_word: at most 254 bytes, lowered.
struct Word {
    Word() { text[0] = '\0'; } // read for every command: only the terminator is set
    char text[256];
    int length = 0;
    std::string_view view() const { return {text, static_cast<size_t>(length)}; }
    bool empty() const { return length == 0; }
};

struct ScriptLocation {
    int file = 0;
    int line = 1;
};

// Whether the folder holds any script file (N.txt, 0N.txt or a scrambled script).
bool script_files_exist(FileLookup& files);
// What velmor says of a folder without one: "no script (0.txt … 99.txt, vlmbook.dat, vlmbook.zat) in DIR".
std::string no_script_message(const std::string& dir);
// Builds the image from the game folder and applies the header. May resize the window.
void load_script(Engine& engine);
// Builds the image from bytes already in memory (tests, benchmarks): the files indexed 0..99.
void load_script_from_files(ScriptImage& image, const std::array<std::string, script_file_count>& files,
                            const std::array<bool, script_file_count>& present);
// Applies the header line at the image start; returns false when the border is too large.
bool apply_script_header(ScriptImage& image);

// Scans the image for labels and fills the table. Leaves the cursor where the scan ended. With
// `duplicates`, a label defined again is noted there (the offset of its '*') instead of an error.
void build_label_table(Engine& engine, std::vector<int32_t>* duplicates = nullptr);
// The position of a label (name without '*'); the label error when there is none.
int32_t find_label(Engine& engine, std::string_view name);
// Reads a command word or label name at the cursor.
Word read_word(Engine& engine);

ScriptLocation locate(ScriptImage& image, int32_t offset);
// "3.txt" or, when that file does not exist in the game folder, "03.txt".
std::string script_file_name(Engine& engine, int file);
struct ScriptPlace {
    std::string file; // "3.txt", "03.txt" or the scrambled file's name
    int line = 1;
};
// The script file and line of an offset, as reports name them (see script_position).
ScriptPlace script_place(Engine& engine, int32_t offset);
// Where an offset lies, as reports name it: "3.txt line:12". A position past the last file
// that exists (the end of the script) is named in that file; the scrambled file by its name.
std::string script_position(Engine& engine, int32_t offset);

} // namespace velmor
