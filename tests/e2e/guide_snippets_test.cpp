// The authors' guide: every block of code in docs/authors.md runs as the guide says it does.
#include "core/cp932.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace velmor::test {
namespace {

namespace fs = std::filesystem;

struct Block {
    std::string lang, text;
    int line = 0; // of the opening fence
};

std::vector<Block> blocks_of(const fs::path& guide) {
    std::ifstream in(guide);
    std::vector<Block> out;
    std::string line;
    int n = 0;
    bool inside = false;
    while (std::getline(in, line)) {
        ++n;
        if (line.rfind("```", 0) == 0) {
            if (inside)
                inside = false;
            else
                out.push_back({line.substr(3), "", n}), inside = true;
        } else if (inside) {
            out.back().text += line + "\n";
        }
    }
    return out;
}

// A game folder with the demo's pictures, so that snippets may name them.
void add_pictures(const fs::path& game) {
    for (const auto& e : fs::directory_iterator(fs::path(VELMOR_SOURCE_DIR) / "examples/demo"))
        if (e.path().extension() == ".png") fs::copy_file(e.path(), game / e.path().filename());
}

// The block as a whole script that marks its end in a global variable: a fragment becomes the
// game part of a script, and `globalon` lets the mark outlive the run.
std::string runnable(const std::string& block) {
    std::string script = block;
    if (script.find("*define") == std::string::npos) script = "*define\ngame\n*start\n" + script;
    script.replace(script.find("*define\n"), 8, "*define\nglobalon\n");
    const std::string last = "\nend\n";
    EXPECT_EQ(script.substr(script.size() - last.size()), last) << "a script block ends with `end`";
    script.insert(script.size() - 4, "mov %4000,77\n");
    return utf8_to_cp932(script);
}

const fs::path guide = fs::path(VELMOR_SOURCE_DIR) / "docs/authors.md";

TEST(AuthorsGuide, EveryScriptBlockRunsToItsEnd) {
    auto blocks = blocks_of(guide);
    int scripts = 0;
    std::string lua; // a lua block is the system.lua of the script block after it
    for (const auto& b : blocks) {
        SCOPED_TRACE("docs/authors.md:" + std::to_string(b.line));
        ASSERT_TRUE(b.lang == "script" || b.lang == "sh" || b.lang == "text" || b.lang == "lua")
            << "a block is marked script (run), sh (run), lua (run with the next script) or text (not code), "
               "not '"
            << b.lang << "'";
        if (b.lang == "lua") lua = b.text;
        if (b.lang != "script") continue;
        ++scripts;
        // Everything on a text line is drawn, a `;` comment too: comments stand on their own lines.
        std::istringstream lines(b.text);
        for (std::string line; std::getline(lines, line);) {
            const unsigned char c = line.empty() ? ' ' : static_cast<unsigned char>(line[0]);
            const bool text_line =
                c >= 0x80 || !(std::isalpha(c) || c == '*' || c == ';' || c == ' ' || c == '\t');
            EXPECT_FALSE(text_line && line.find(';') != std::string::npos)
                << "a comment drawn as text: " << line;
        }
        TempDir game, io;
        add_pictures(game.path());
        game.write("0.txt", runnable(b.text));
        if (!lua.empty()) {
            game.write("dedir.dll", "");
            game.write("system.lua", utf8_to_cp932(lua));
            lua.clear();
        }
        std::string clicks;
        for (int i = 0; i < 40; ++i) clicks += "wait 300\nclick\n";
        io.write("input.txt", clicks);
        auto r =
            run_velmor({"--headless", "--input", (io.path() / "input.txt").string(), game.path().string()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(read_gloval_sav(game.path() / "gloval.sav").numbers[4000], 77)
            << "the block did not reach its end";
    }
    EXPECT_GE(scripts, 5);
}

TEST(AuthorsGuide, EveryShellBlockRunsOnTheFirstGame) {
    auto blocks = blocks_of(guide);
    std::string first_script;
    for (const auto& b : blocks)
        if (b.lang == "script" && first_script.empty()) first_script = b.text;
    ASSERT_FALSE(first_script.empty());
    int shells = 0;
    for (const auto& b : blocks) {
        if (b.lang != "sh") continue;
        SCOPED_TRACE("docs/authors.md:" + std::to_string(b.line));
        ++shells;
        TempDir work;
        fs::create_directory(work.path() / "mygame");
        add_pictures(work.path() / "mygame");
        work.write("mygame/0.txt", utf8_to_cp932(first_script));
        const std::string path = fs::path(VELMOR_BINARY).parent_path().string() + ":" + std::getenv("PATH");
        auto r = run_program({"bash", "-euo", "pipefail", "-c", "cd " + work.path().string() + "\n" + b.text},
                             {"PATH=" + path});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    EXPECT_GE(shells, 1);
}

} // namespace
} // namespace velmor::test
