// The demo game played from start to end with scripted input, headless and in the real window:
// the pictures at chosen moments match the golden ones, and the second run remembers the first.
#include "graphics/image_fixtures.h"
#include "support/test_support.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace velmor::test {
namespace {

namespace fs = std::filesystem;

const fs::path demo = fs::path(VELMOR_SOURCE_DIR) / "examples/demo";

// One line of the story: let it be drawn (scene changes run several effects first), maybe take a
// picture, then answer its wait.
struct Step {
    const char* shot = nullptr; // golden name
    const char* answer = "click";
    int settle_ms = 4500;
};

// The first run enters a name and chooses the sea (the first choice, on the window's third row),
// the second one greets the name and stays in the room (the second choice).
const char* const choose_sea = "click 60 410";
const char* const choose_talk = "click 60 438";
const std::vector<Step> first_run = {
    {"demo_title"}, {}, {nullptr, "click\nanswer 美咲"}, {"demo_name"}, {"demo_room"}, {"demo_choice", choose_sea},
    {"demo_sea"},   {}, {"demo_english"}, {},          {"demo_ending"}, {},
};
const std::vector<Step> second_run = {
    {}, {}, {"demo_again"}, {}, {nullptr, choose_talk}, {"demo_talk"}, {}, {}, {}, {},
};

std::string input_for(const std::vector<Step>& steps, const fs::path& shots) {
    std::string text;
    for (const auto& s : steps) {
        text += "wait " + std::to_string(s.settle_ms) + "\n";
        if (s.shot) text += "shot " + (shots / (std::string(s.shot) + ".png")).string() + "\n";
        text += std::string(s.answer) + "\n";
    }
    return text;
}

struct Playthrough {
    // A copy of the game for each test: one engine runs per game folder at a time.
    TempDir game, saves, shots;
    Playthrough() { fs::copy(demo, game.path(), fs::copy_options::recursive); }
    RunResult play(const std::vector<Step>& steps, bool window, const std::string& display = "") {
        fs::path input = shots.path() / "input.txt";
        std::ofstream(input) << input_for(steps, shots.path());
        std::vector<std::string> args;
        if (!window) args.push_back("--headless");
        for (const char* a : {"--save-dir", "--input"}) args.push_back(a), args.push_back("");
        args[args.size() - 3] = saves.path().string();
        args[args.size() - 1] = input.string();
        args.push_back(game.path().string());
        // GTK keeps process-wide allocations until exit; the leak check is for our code.
        std::vector<std::string> env = {"ASAN_OPTIONS=detect_leaks=0", "SDL_AUDIODRIVER=dummy"};
        if (window) env.push_back("DISPLAY=" + display);
        return run_velmor(args, env);
    }
    void expect_shots(const std::vector<Step>& steps) {
        for (const auto& s : steps)
            if (s.shot)
                expect_golden(s.shot, read_png_frame(shots.path() / (std::string(s.shot) + ".png")),
                              "tests/e2e/golden");
    }
};

TEST(DemoPlaythrough, HeadlessBothBranchesAndTheSecondRun) {
    Playthrough p;
    auto first = p.play(first_run, false);
    ASSERT_EQ(first.status, 0) << first.err;
    p.expect_shots(first_run);
    EXPECT_TRUE(fs::exists(p.saves.path() / "gloval.sav"));
    auto second = p.play(second_run, false);
    ASSERT_EQ(second.status, 0) << second.err;
    p.expect_shots(second_run);
}

// Shipped as an author would with velmor-pack: the pictures in 00.vl2, the script scrambled into
// vlmbook.dat, the loose files gone. The story plays and looks the same.
TEST(DemoPlaythrough, PackedIntoAnArchiveAndAScrambledScript) {
    Playthrough p;
    const fs::path game = p.game.path();
    std::vector<std::string> create{VELMOR_PACK_BINARY, "create", (game / "00.vl2").string(), "-C",
                                    game.string()};
    std::vector<fs::path> pictures;
    for (const auto& e : fs::directory_iterator(game))
        if (e.path().extension() == ".png") pictures.push_back(e.path());
    ASSERT_FALSE(pictures.empty());
    for (const auto& pic : pictures) create.push_back(pic.filename().string());
    auto made = run_program(create);
    ASSERT_EQ(made.status, 0) << made.err;
    auto scrambled = run_program({VELMOR_PACK_BINARY, "script", game.string()});
    ASSERT_EQ(scrambled.status, 0) << scrambled.err;
    for (const auto& pic : pictures) fs::remove(pic);
    fs::remove(game / "0.txt");

    auto first = p.play(first_run, false);
    ASSERT_EQ(first.status, 0) << first.err;
    p.expect_shots(first_run);
}

TEST(DemoPlaythrough, TheRealWindowShowsTheSamePictures) {
    Xvfb x(1024, 768);
    if (!x.running()) GTEST_SKIP() << "no X server could be started (Xvfb missing)";
    Playthrough p;
    auto first = p.play(first_run, true, x.display());
    ASSERT_EQ(first.status, 0) << first.err;
    p.expect_shots(first_run);
}

} // namespace
} // namespace velmor::test
