// Command and layer plug-ins: `exec_dll`, `setlayer`, `layermessage` and the layer table's hooks.
#include "ext/plugins.h"

#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "ext/dll_cache.h"
#include "graphics/composition.h"
#include "script/command_table.h"
#include "script/readers.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace velmor {

namespace {

// `exec_dll` and `setlayer` take "path/parameter"; a path of 256 bytes or more is refused.
constexpr size_t max_dll_text = 255;

struct DllText {
    std::string path, parameter;
};

// Only the first slash separates the two halves: "a.dll/x/y" gives the path "a.dll" and the
// parameter "x/y", and text without a slash is all path. The length test counts the whole text,
// parameter included, so 255 bytes pass and 256 are refused.
DllText read_dll_text(Engine& e) {
    std::string text;
    read_str(e, text);
    const size_t slash = text.find('/');
    DllText out{text.substr(0, slash), slash == std::string::npos ? std::string() : text.substr(slash + 1)};
    if (text.size() > max_dll_text || out.path.size() > max_dll_text)
        report_error(e, SJ("エラー"), SJ("DLL名が長すぎます"));
    return out;
}

// The result registers as a plug-in writes them: the string register is a 256-byte C buffer that
// holds the current string on entry and is read back (always terminated) afterwards.
struct ResultRegisters {
    Engine& e;
    // The buffer is cleared first, so whatever the previous call left behind is gone. At most 255
    // bytes of the current string are copied, which leaves the last byte zero as the terminator.
    explicit ResultRegisters(Engine& engine) : e(engine) {
        char* buf = e.plugins.result_string;
        std::memset(buf, 0, sizeof e.plugins.result_string);
        std::memcpy(buf, e.input.return_string.data(),
                    std::min(e.input.return_string.size(), sizeof e.plugins.result_string - 1));
    }
    // Runs when the caller's inner scope closes, so both commands have their results written back
    // before they raise a failure.
    ~ResultRegisters() {
        char* buf = e.plugins.result_string;
        buf[sizeof e.plugins.result_string - 1] = '\0';
        // Reads up to the first zero byte; anything a plug-in wrote beyond it does not reach the
        // string register.
        e.input.return_string = buf;
    }
    // Points straight at the engine's integer register, so unlike the string it needs no copying
    // back.
    int32_t* value() { return &e.input.return_value; }
    char* string() { return e.plugins.result_string; }
};

// The callers index with a script's number, so the range 0..31 is enforced here, before the array
// is touched. The reference stays good for the engine's life because the table is a fixed array.
LayerPlugin& layer_at(Engine& e, int32_t n) {
    if (n < 0 || n >= layer_plugin_count) report_error(e, SJ("エラー"), SJ("レイヤ番号が不正です"));
    return e.plugins.layers[static_cast<size_t>(n)];
}

void cmd_exec_dll(Engine& e) {
    const DllText dll = read_dll_text(e);
    // Looked up before the registers are set up, so a wrong DLL name leaves the result buffer
    // untouched.
    auto main = reinterpret_cast<VlmrPlugInMainFunction*>(dll_function(e, dll.path, "VlmrPlugInMain"));
    if (!main) report_error(e, SJ("エラー"), SJ("exec_dllへのDLL指定が不正です") + ": " + dll.path);
    int32_t result = 0;
    {
        ResultRegisters registers(e);
        result = main(reinterpret_cast<VlmrInstance*>(&e), reinterpret_cast<VlmrWindow*>(&e.window),
                      dll.parameter.c_str(), registers.value(), registers.string());
    }
    raise_boundary_failure(e);
    // Only a result of exactly 1 presents the display; other non-zero values do not.
    if (result == 1) present_display(e);
}

void cmd_setlayer(Engine& e) {
    const int32_t n = read_int(e);
    LayerPlugin& layer = layer_at(e, n);
    expect_comma(e);
    const int32_t interval = read_int(e);
    expect_comma(e);
    const DllText dll = read_dll_text(e);
    // The time of the last tick outlives the reset below. Starting again from 0 with an interval
    // of 100 would make the layer due as soon as the clock is past 100.
    const uint32_t last = layer.last_timer;
    // Clears every function of the plug-in set here before, so none of them can be mixed with
    // those of the new DLL.
    layer = LayerPlugin{};
    layer.timer_interval = interval;
    layer.last_timer = last;
    layer.parameter = dll.parameter;
    layer.initialize = reinterpret_cast<VlmrInitializeFunction*>(dll_function(e, dll.path, "Initialize"));
    layer.finalize = reinterpret_cast<VlmrFinalizeFunction*>(dll_function(e, dll.path, "Finalize"));
    layer.draw = reinterpret_cast<VlmrDrawFunction*>(dll_function(e, dll.path, "Draw"));
    layer.timer = reinterpret_cast<VlmrTimerFunction*>(dll_function(e, dll.path, "Timer"));
    layer.message = reinterpret_cast<VlmrMessageFunction*>(dll_function(e, dll.path, "Message"));
    // A layer without functions is logged and not refused: each later use tests its own pointer
    // for null and skips the layer.
    if (!layer.initialize && !layer.finalize && !layer.draw && !layer.timer && !layer.message)
        plugin_debug_log(e, "setlayer " + std::to_string(n) + ": " + dll.path + " gives no layer functions");
}

void cmd_layermessage(Engine& e) {
    const int32_t n = read_int(e);
    expect_comma(e);
    std::string text;
    read_str(e, text);
    // The number is checked only after the message text has been read, so both arguments are
    // consumed before a bad number is reported.
    LayerPlugin& layer = layer_at(e, n);
    if (!layer.message) report_error(e, SJ("エラー"), SJ("そのレイヤにはメッセージ関数がありません。"));
    int32_t result = 0;
    {
        ResultRegisters registers(e);
        result = layer.message(text.c_str(), registers.value(), registers.string());
    }
    raise_boundary_failure(e);
    // Any non-zero result marks the whole screen as changed. Nothing is drawn here, whereas
    // `exec_dll` presents at once.
    if (result != 0) add_dirty(e, screen_rect(e));
}

const CommandRow rows[] = {
    {"exec_dll", Phase::Any, cmd_exec_dll},
    {"setlayer", Phase::Definition, cmd_setlayer},
    {"layermessage", Phase::Game, cmd_layermessage},
};

} // namespace

// The span refers to a table with static storage, so callers may keep it.
std::span<const CommandRow> plugin_commands() {
    return rows;
}

std::optional<int32_t> layer_of_tag(std::string_view tag) {
    if (tag.empty() || tag[0] != '*') return std::nullopt;
    // The loop stops once n reaches 32, so a long run of digits cannot overflow: "*99999" stops at
    // 99 and is refused. Text after the digits is ignored, so "*5abc" is layer 5, while "*" alone
    // has no digit and gives nothing.
    int32_t n = 0;
    size_t i = 1;
    for (; i < tag.size() && tag[i] >= '0' && tag[i] <= '9' && n < layer_plugin_count; ++i)
        n = n * 10 + (tag[i] - '0');
    if (i == 1 || n >= layer_plugin_count) return std::nullopt;
    return n;
}

// Looks at the star alone, so "*" and "*99" count as layer tags although layer_of_tag finds no
// layer in them.
bool is_layer_tag(std::string_view tag) {
    return !tag.empty() && tag[0] == '*';
}

void draw_layer_plugin(Engine& e, Surface& target, int32_t n, const Rect& area) {
    if (n < 0 || n >= layer_plugin_count) return;
    const LayerPlugin& layer = e.plugins.layers[static_cast<size_t>(n)];
    // While a failure is pending no further Draw is called.
    if (!layer.draw || e.boundary.pending()) return;
    const Rect r = intersect(area, screen_rect(e));
    // The plug-in is told the screen's shape: any other target is not what it can paint.
    if (r.empty() || target.bits != 24 || target.width != e.script.screen_width ||
        target.height != e.script.screen_height)
        return;
    // Rect includes its right and bottom edges and the plug-in's rectangle does not: {0, 0, 639,
    // 479} is passed as {0, 0, 640, 480}.
    const VlmrRect exclusive{r.left, r.top, r.right + 1, r.bottom + 1};
    layer.draw(target.pixels.data(), &exclusive);
    raise_boundary_failure(e);
}

int32_t layer_plugins_tick_due_in(Engine& e, uint32_t now) {
    // Kept in 64 bits so the difference of two unsigned times fits. The largest int32 stands for
    // no layer waiting, and as the minimum never rises above it the final cast loses nothing.
    int64_t due = std::numeric_limits<int32_t>::max();
    const SpriteState& sp = e.sprites;
    for (int32_t s = 0; s < sp.defined_end; ++s) {
        const Sprite& sprite = sp.table[static_cast<size_t>(s)];
        if (!sprite.visible || !sprite.defined()) continue;
        const auto n = layer_of_tag(sprite.tag);
        if (!n) continue;
        const LayerPlugin& layer = e.plugins.layers[static_cast<size_t>(*n)];
        if (layer.timer_interval == 0) continue;
        // The tick's own test, unsigned as it is: due once `now` has passed the interval's end.
        const uint32_t end = layer.last_timer + static_cast<uint32_t>(layer.timer_interval);
        // With a last tick at 1000 and an interval of 100 the end is 1100: at 1050 this gives 51,
        // at 1100 it gives 1, and from 1101 on it gives 0, the first moment the tick accepts.
        due = std::min<int64_t>(due, end < now ? 0 : int64_t{end} - now + 1);
    }
    return static_cast<int32_t>(due);
}

bool layer_plugins_tick(Engine& e, uint32_t now) {
    bool changed = false;
    SpriteState& sp = e.sprites;
    for (int32_t s = 0; s < sp.defined_end; ++s) {
        const Sprite& sprite = sp.table[static_cast<size_t>(s)];
        if (!sprite.visible || !sprite.defined()) continue;
        const auto n = layer_of_tag(sprite.tag);
        if (!n) continue;
        LayerPlugin& layer = e.plugins.layers[static_cast<size_t>(*n)];
        if (layer.timer_interval == 0 ||
            !(layer.last_timer + static_cast<uint32_t>(layer.timer_interval) < now))
            continue;
        // Stored even when the layer has no Timer, otherwise layer_plugins_tick_due_in would go on
        // reporting it as due. Storing it before the call also keeps a second sprite with the same
        // tag from running the Timer twice in one tick.
        layer.last_timer = now;
        if (!layer.timer) continue;
        const int32_t result = layer.timer();
        raise_boundary_failure(e);
        if (result != 0) {
            add_dirty(e, screen_rect(e));
            changed = true;
        }
    }
    return changed;
}

void initialize_layer_plugins(Engine& e) {
    // Runs in layer order with the parameter `setlayer` stored; layers that were never set have a
    // null function and are passed over.
    for (LayerPlugin& layer : e.plugins.layers) {
        if (!layer.initialize) continue;
        layer.initialize(layer.parameter.c_str());
        raise_boundary_failure(e);
    }
}

void finalize_layer_plugins(Engine& e) {
    // The engine is stopping: a failure inside one Finalize does not keep the others from theirs.
    for (LayerPlugin& layer : e.plugins.layers)
        if (layer.finalize) layer.finalize();
    // Raised here it would replace the report of the error that is ending the engine.
    const char* where = "";
    if (e.boundary.pending() && e.boundary.take(&where))
        plugin_debug_log(e, std::string("a failure in ") + where + " while the layers were finalized");
}

void plugin_debug_log(Engine& e, std::string_view text) {
    debug_trace(e, "plug-in: " + std::string(text));
}

} // namespace velmor
