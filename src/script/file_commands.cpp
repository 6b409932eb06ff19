// Existence tests, whole-file reading, creating and removing files, the registry, INI files and
// the string at the end of a save file.
#include "archive/resource_lookup.h"
#include "core/atomic_file.h"
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "save/persistence.h"
#include "script/data_commands.h"
#include "script/ini_file.h"
#include "script/readers.h"

#include <cstring>
#include <system_error>

namespace velmor {
namespace {

inline constexpr uintmax_t max_readfile_bytes = 8191;

std::string read_string(Engine& e) {
    std::string s;
    read_str(e, s);
    return s;
}

[[noreturn]] void file_too_large(Engine& e) {
    report_error(e, SJ("エラー"), SJ("読み込もうとしているファイルが大きすぎます。"));
}

} // namespace

void cmd_fileexist(Engine& e) {
    int32_t n = read_num_var(e, SJ("エラー"), SJ("fileexistの第一引数は数字変数です。"));
    expect_comma(e);
    std::string name = read_string(e);
    e.vars.numbers[static_cast<size_t>(n)] = resource_exists(e, name) ? 1 : 0;
}

void cmd_labelexist(Engine& e) {
    int32_t n = read_num_var(e, SJ("エラー"), SJ("labelexistの第一引数は数字変数です。"));
    expect_comma(e);
    std::string name;
    read_label(e, name);
    // Lowered as the label table's names are; the label log is not touched.
    for (auto& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    e.vars.numbers[static_cast<size_t>(n)] = e.labels.index.count(name) ? 1 : 0;
}

void cmd_readfile(Engine& e) {
    int32_t n = read_str_var(e, SJ("構文エラー"), SJ("readfileの第一引数は文字変数です。"));
    expect_comma(e);
    std::string name = read_string(e);
    std::string bytes;
    if (auto path = e.game_files.find_file(name)) {
        // The size is checked before anything is read, so a huge file costs nothing.
        std::error_code ec;
        uintmax_t size = std::filesystem::file_size(*path, ec);
        if (!ec && size > max_readfile_bytes) file_too_large(e);
        if (!read_whole_file(*path, bytes)) return;
    } else {
        std::vector<uint8_t> entry;
        if (!read_resource(e, name, entry)) return; // not found: the variable keeps its value
        bytes.assign(entry.begin(), entry.end());
    }
    if (bytes.size() > max_readfile_bytes) file_too_large(e);
    bytes.resize(std::strlen(bytes.c_str()));
    e.vars.strings[static_cast<size_t>(n)] = std::move(bytes);
}

void cmd_filecreate(Engine& e) {
    std::string name = read_string(e);
    const auto path = e.game_files.path_for_write(name);
    // A file that cannot be created (its folder is missing) is skipped without a word; one that
    // fails on the way (a full disk) is reported.
    std::error_code ec;
    if (!std::filesystem::is_directory(path.parent_path(), ec)) return;
    std::string error;
    if (!write_file_atomic(path, {}, &error))
        report_error(e, SJ("エラー"),
                     SJ("ファイル\"") + name + SJ("\"に書き込めません。") + utf8_to_cp932(error));
}

void cmd_fileremove(Engine& e) {
    std::string name = read_string(e);
    std::error_code ec;
    if (auto path = e.game_files.find_file_to_change(name)) std::filesystem::remove(*path, ec);
}

// There is no registry here: every value reads as missing.
void cmd_getreg(Engine& e) {
    int32_t n = read_str_var_expr(e, SJ("getregの第一引数は文字変数です。"));
    expect_comma(e);
    read_string(e); // the key path
    expect_comma(e);
    read_string(e); // the value name
    e.vars.strings[static_cast<size_t>(n)].clear();
}

void cmd_getini(Engine& e) {
    int32_t n = read_str_var_expr(e, SJ("getiniの第一引数は文字変数です。"));
    expect_comma(e);
    std::string file = read_string(e);
    expect_comma(e);
    std::string section = read_string(e);
    expect_comma(e);
    std::string key = read_string(e);
    // A name without a folder is taken from the game folder, where the game keeps its files.
    std::string text;
    auto path = e.game_files.find_file(file);
    if (!path || !read_whole_file(*path, text)) text.clear();
    e.vars.strings[static_cast<size_t>(n)] = ini_value(text, section, key);
}

void cmd_getsavestr(Engine& e) {
    int32_t n = read_str_var_expr(e, SJ("getsavestrの第一引数は文字変数です。"));
    expect_comma(e);
    int32_t slot = read_int(e);
    std::string bytes;
    std::string& target = e.vars.strings[static_cast<size_t>(n)];
    target.clear();
    e.input.return_value = 1;
    if (!read_whole_file(save_file_path(e, "save" + std::to_string(slot) + ".dat"), bytes)) return;
    // The file ends with "text"* : the text between the last two quotes before the '*'.
    if (bytes.size() < 3 || bytes.back() != '*') return;
    size_t close = bytes.rfind('"', bytes.size() - 2);
    if (close == std::string::npos || close == 0) return;
    size_t open = bytes.rfind('"', close - 1);
    if (open == std::string::npos) return;
    target = bytes.substr(open + 1, close - open - 1);
    e.input.return_value = 0;
}

} // namespace velmor
