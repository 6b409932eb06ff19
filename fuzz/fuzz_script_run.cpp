// Fuzzes the interpreter running a game: the input is the game's 0.txt, run headless on the
// virtual clock through the same start-up and outer loop as the velmor binary, in a private game
// folder that holds a few small pictures and a sound for the commands that read them. Script
// errors, the end of the game and the run's bounds are ordinary outcomes; programs are never
// started (no --allow-programs), and what the script writes stays in that folder.
#include "core/engine.h"
#include "core/error_report.h"
#include "core/lifecycle.h"
#include "graphics/bmp_writer.h"
#include "graphics/screenshot.h"
#include "platform/input_script.h"
#include "platform/platform.h"
#include "ui/main_window.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h> // mkdtemp
#include <utility>
#include <vector>

using namespace velmor;
namespace fs = std::filesystem;

namespace {

// One input runs at most this many statements, this much engine time and this much real time
// (checked at every statement and every sleep, for loops of costly statements and effects that
// draw a frame a millisecond): a script that loops forever, with or without waiting, ends in a
// fraction of a second.
constexpr uint64_t statement_bound = 20000;
constexpr uint32_t engine_time_bound_ms = 20000;
constexpr std::chrono::milliseconds real_time_bound{300};

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string le(uint32_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
}

// A short 16-bit mono tone.
std::string make_wav() {
    std::string samples;
    for (int i = 0; i < 441; ++i) samples += le(static_cast<uint16_t>((i % 50 < 25) ? 4000 : -4000), 2);
    return "RIFF" + le(static_cast<uint32_t>(36 + samples.size()), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) +
           le(1, 2) + le(22050, 4) + le(44100, 4) + le(2, 2) + le(16, 2) + "data" +
           le(static_cast<uint32_t>(samples.size()), 4) + samples;
}

std::string make_bmp(int w, int h, bool grey) {
    Surface s;
    s.create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = s.row(y) + 3 * x;
            const auto v = static_cast<uint8_t>(255 * x / (w - 1));
            p[0] = v;
            p[1] = grey ? v : static_cast<uint8_t>(255 * y / (h - 1));
            p[2] = grey ? v : static_cast<uint8_t>(255 - v);
        }
    return encode_bmp(s);
}

std::string make_png(const fs::path& scratch, int w, int h) {
    std::vector<uint8_t> rgb(static_cast<size_t>(w * h * 3));
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 37);
    std::string error;
    const fs::path file = scratch / "fixture.png";
    if (!write_png_rgb(file.string(), rgb.data(), w, h, &error))
        throw std::runtime_error("cannot write a PNG fixture: " + error);
    std::string bytes = read_file(file);
    fs::remove(file);
    return bytes;
}

// The player: clicks, keys, a wheel turn, a right click and its way back, answers for dialogs,
// so a script gets past its first few waits; when they are used up, a wait for the player ends
// the run as a closed window would.
constexpr const char* player_input = "click\nwait 50\nkey RETURN\nclick 20 20\nmove 100 80\nwheel down\n"
                                     "key SPACE\nanswer yes\nclick\nkey DOWN\nkey RETURN\nwheel up\n"
                                     "rclick\nkey ESCAPE\nclick 5 5\nkeydown CTRL\nwait 100\nkeyup CTRL\n"
                                     "answer ok\nclick\nkey UP\nkey RETURN\nclick\nclick\n";

struct Fixture {
    fs::path root, game, temp;
    std::vector<std::pair<std::string, std::string>> files;

    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "velmor-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root = pattern;
        game = root / "game";
        temp = root / "temp";
        fs::create_directories(game);
        // Named as the tests' scripts name their pictures and sounds, so the seeds find them.
        files = {
            {"a.bmp", make_bmp(32, 16, false)},     {"one.bmp", make_bmp(8, 8, false)},
            {"two.bmp", make_bmp(16, 8, false)},    {"strip.bmp", make_bmp(64, 16, false)},
            {"red.bmp", make_bmp(4, 4, false)},     {"m.bmp", make_bmp(32, 16, true)},
            {"b.png", make_png(root, 16, 16)},      {"a.wav", make_wav()},
            {"loop.wav", make_wav()},
        };
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // A fresh game folder for each input: nothing one run saved or wrote reaches the next.
    void reset(const uint8_t* data, size_t size) {
        for (const fs::path& dir : {game, temp}) {
            fs::create_directories(dir);
            for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
        }
        for (const auto& [name, bytes] : files) write_file(game / name, bytes);
        write_file(game / "0.txt", std::string(reinterpret_cast<const char*>(data), size));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    fixture.reset(data, size);

    PlatformOptions options;
    options.headless = true;
    options.timeout_ms = engine_time_bound_ms;
    options.real_timeout_ms = static_cast<uint32_t>(real_time_bound.count());
    options.input = std::make_shared<InputScript>(InputScript::parse(player_input, "player"));
    std::unique_ptr<Platform> platform = make_platform(options);
    Engine engine(*platform, Paths{fixture.game, fixture.game, fixture.temp});
    engine.core.statement_bound = statement_bound;
    engine.core.deadline = std::chrono::steady_clock::now() + real_time_bound;
    // The binary's own sequence; the programs' permission stays at its default, refused.
    try {
        create_main_window(engine);
        initialise_engine(engine);
        outer_loop(engine);
    } catch (const ScriptError& e) {
        // An error names where it happened; an empty report would show the player nothing.
        if (e.report.empty()) __builtin_trap();
        show_script_error(engine, e);
    } catch (const PlatformError& e) {
        show_platform_error(engine, e);
    } catch (const TimeBoundReached&) {
    } catch (const EngineExit&) {
        return 0;
    }
    shutdown_engine(engine);
    return 0;
}
