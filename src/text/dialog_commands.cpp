// Message boxes, the text and number input dialogs and the edit field over the screen.
#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "core/pump.h"
#include "input/waits.h"
#include "script/command_table.h"
#include "script/readers.h"
#include "ui/window_proc.h"

#include <charconv>
#include <cstdio>
#include <limits>

namespace velmor {
namespace {

// What the edit buffer of the input dialog and the field holds: 255 bytes and the end mark.
constexpr size_t max_entry_bytes = 255;

// A system message box (texts in UTF-8), with the window timer stopped while it is open.
MessageBoxResult system_box_utf8(Engine& e, const std::string& title, const std::string& text,
                                 MessageBoxButtons buttons) {
    e.platform.set_timer(0);
    const MessageBoxResult r = e.platform.message_box(
        title, text, buttons,
        buttons == MessageBoxButtons::Ok ? MessageBoxIcon::None : MessageBoxIcon::Question);
    e.platform.set_timer(window_timer_period_ms);
    return r;
}

MessageBoxResult system_box(Engine& e, std::string_view title, std::string_view text,
                            MessageBoxButtons buttons) {
    return system_box_utf8(e, cp932_to_utf8(title), cp932_to_utf8(text), buttons);
}

// Tells the player why an entry was refused. Nobody answers such a box: an automated run only
// prints it, so the input script's next `answer` stays for the entry tried again.
void refuse_utf8(Engine& e, const std::string& title, const std::string& text) {
    if (e.platform.shows_dialogs()) {
        system_box_utf8(e, title, text, MessageBoxButtons::Ok);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
}

void refuse(Engine& e, std::string_view title, std::string_view text) {
    refuse_utf8(e, cp932_to_utf8(title), cp932_to_utf8(text));
}

// The typed text in cp932; false (the player told) when a character has no cp932 form.
bool typed_text(Engine& e, std::string_view title, const std::string& utf8, std::string& out) {
    std::string unheld;
    if (utf8_to_cp932_exact(utf8, out, &unheld)) return true;
    refuse_utf8(e, cp932_to_utf8(title),
                "「" + (is_valid_utf8(unheld) ? unheld : std::string("?")) +
                    "」は入力できない文字です。ほかの文字で入力してください。");
    return false;
}

bool all_full_width(std::string_view s) {
    for (size_t k = 0; k < s.size(); k += 2)
        if (!is_lead_byte(static_cast<unsigned char>(s[k])) || k + 1 >= s.size()) return false;
    return true;
}

// "-12" and "12" are numbers; "", "-", "1-2", full-width digits and what int32 cannot hold are not.
std::optional<int32_t> entered_number(std::string_view s) {
    std::string_view digits = s.substr(!s.empty() && s[0] == '-' ? 1 : 0);
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    int32_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

struct InputRequest {
    std::string prompt;       // cp932
    std::string default_text; // cp932; empty: the dialog cannot be cancelled
    int32_t max_length = 0;   // bytes; -1: number mode
    bool full_width_only = false;
    std::optional<FrameArea> placement;
};

// The optional x, y, width, height after the arguments, in points.
std::optional<FrameArea> read_placement(Engine& e) {
    if (skip_blanks(e) != ',') return std::nullopt;
    int32_t v[4] = {};
    for (int32_t& n : v) {
        expect_comma(e);
        n = read_int(e);
    }
    return FrameArea{v[0], v[1], v[2], v[3]};
}

// The input dialog: the accepted text in cp932, or nullopt when nobody is left to answer it.
std::optional<std::string> run_input_dialog(Engine& e, const InputRequest& req) {
    const bool number = req.max_length < 0;
    const std::string& title = number ? SJ("数値入力") : SJ("文字列入力");
    Dialog d;
    d.title = cp932_to_utf8(title);
    d.add({.kind = DialogField::Kind::Label, .name = "prompt", .label = cp932_to_utf8(req.prompt)});
    const size_t text =
        d.add({.kind = DialogField::Kind::Text, .name = "text", .text = cp932_to_utf8(req.default_text)});
    const size_t ok = d.add({.kind = DialogField::Kind::Button,
                             .name = "ok",
                             .label = cp932_to_utf8(SJ("決定")),
                             .is_default = true});
    d.can_close = !req.default_text.empty();
    d.placement = req.placement;
    std::string accepted;
    d.on_change = [&](const Dialog& dialog, size_t index) {
        if (index != ok) return true;
        std::string entry;
        if (!typed_text(e, title, dialog.fields[text].text, entry)) return false;
        if (number) {
            if (!entered_number(entry)) {
                refuse(e, title, SJ("数値を入力してください。"));
                return false;
            }
        } else {
            const size_t limit = req.max_length > 0
                                     ? std::min<size_t>(static_cast<size_t>(req.max_length), max_entry_bytes)
                                     : max_entry_bytes;
            if (entry.empty()) {
                refuse(e, title, SJ("文字列を入力してください。"));
                return false;
            }
            if (entry.size() > limit) {
                refuse(e, title, SJ("文字列が長すぎます。"));
                return false;
            }
            if (req.full_width_only && !all_full_width(entry)) {
                refuse(e, title, SJ("全て全角文字で入力してください。"));
                return false;
            }
        }
        accepted = std::move(entry);
        return true;
    };
    e.platform.set_timer(0);
    const DialogResult r = e.platform.run_dialog(d);
    e.platform.set_timer(window_timer_period_ms);
    if (r == ok) return accepted;
    // Escape or the close box: the default text stands.
    if (!req.default_text.empty()) return req.default_text;
    return std::nullopt;
}

// An input dialog nobody answered (an automated run out of answers): the variable stays, and
// the run ends where it next waits for the player.
void unanswered(Engine& e) {
    std::fprintf(stderr, "velmor: the input dialog was not answered; the variable keeps its value\n");
    std::fflush(stderr);
    e.platform.awaiting_player();
}

void cmd_mesbox(Engine& e) {
    std::string message, title;
    read_str(e, message);
    expect_comma(e);
    read_str(e, title);
    system_box(e, title, message, MessageBoxButtons::Ok);
}

void question_box(Engine& e, std::string_view error, MessageBoxButtons buttons, MessageBoxResult yes) {
    const int32_t v = read_num_var(e, SJ("構文エラー"), error);
    std::string message, title;
    expect_comma(e);
    read_str(e, message);
    expect_comma(e);
    read_str(e, title);
    e.vars.numbers[static_cast<size_t>(v)] = system_box(e, title, message, buttons) == yes ? 1 : 0;
    apply_limits(e);
}

void cmd_yesnobox(Engine& e) {
    question_box(e, SJ("yesnoboxの引数は数字変数です。"), MessageBoxButtons::YesNo, MessageBoxResult::Yes);
}
void cmd_okcancelbox(Engine& e) {
    question_box(e, SJ("okcancelboxの引数は数字変数です。"), MessageBoxButtons::OkCancel,
                 MessageBoxResult::Ok);
}

void text_input(Engine& e, std::string_view error, bool with_default) {
    const int32_t v = read_str_var(e, SJ("構文エラー"), error);
    InputRequest req;
    expect_comma(e);
    read_str(e, req.prompt);
    if (with_default) {
        expect_comma(e);
        read_str(e, req.default_text);
    }
    expect_comma(e);
    req.max_length = read_int(e);
    expect_comma(e);
    req.full_width_only = read_int(e) != 0;
    req.placement = read_placement(e);
    // Both buffers hold 255 bytes, cut on a character boundary.
    for (std::string* s : {&req.prompt, &req.default_text})
        *s = std::string(whole_characters(*s, max_entry_bytes));
    if (req.max_length < 0) req.max_length = 0; // -1 would mean numbers
    auto result = run_input_dialog(e, req);
    if (!result) return unanswered(e);
    e.vars.strings[static_cast<size_t>(v)] = std::move(*result);
}

void cmd_inputstr(Engine& e) {
    text_input(e, SJ("inputstrの第一引数は文字変数です。"), false);
}
void cmd_input(Engine& e) {
    text_input(e, SJ("inputの第一引数は文字変数です。"), true);
}

void cmd_inputnum(Engine& e) {
    const int32_t v = read_num_var(e, SJ("構文エラー"), SJ("inputnumの第一引数は数字変数です。"));
    InputRequest req;
    expect_comma(e);
    read_str(e, req.prompt);
    req.placement = read_placement(e);
    req.max_length = -1;
    auto result = run_input_dialog(e, req);
    if (!result) return unanswered(e);
    e.vars.numbers[static_cast<size_t>(v)] = entered_number(*result).value_or(0);
    apply_limits(e);
}

void cmd_textfield(Engine& e) {
    const int32_t v = read_str_var(e, SJ("エラー"), SJ("textfield命令の第一引数は文字列変数です"));
    int32_t a[7] = {};
    for (int32_t& n : a) {
        expect_comma(e);
        n = read_int(e);
    }
    const bool full_width_only = a[6] != 0;
    InputState& in = e.input;
    in.return_value = 0;
    TextFieldPlace place{a[0], a[1], a[2] - a[0] + 1, a[3] - a[1] + 1, a[4], a[5]};
    Platform& p = e.platform;
    p.open_text_field(place, cp932_to_utf8(e.vars.strings[static_cast<size_t>(v)]));
    in.left_clicked = 0;
    const std::string& title = SJ("文字列入力");
    while (!e.core.closing) {
        p.awaiting_player();
        // Only what this pump handles counts (a scripted shot leaves the last message as it was).
        in.last_message = WindowMessage::None;
        const bool handled = pump_after_pause(e);
        animation_tick(e);
        bool finish = false;
        if (handled && in.last_message == WindowMessage::KeyDown) {
            const auto key = static_cast<Key>(in.last_wparam);
            // The field takes these keys: what they would type must not reach the story's waits.
            if (key == Key::Tab || key == Key::Return || key == Key::Escape) {
                const auto ch = static_cast<uint32_t>(key);
                p.remove_pending_events(
                    [ch](const Event& ev) { return ev.type == EventType::Char && ev.ch == ch; }, 1);
            }
            if (key == Key::Tab) {
                in.return_value = 1;
                finish = true;
            } else if (key == Key::Return) {
                finish = true;
            } else if (key == Key::Escape) {
                if (p.text_field_text().empty())
                    finish = true;
                else
                    p.set_text_field_text("");
            }
        }
        if (!finish && !in.left_clicked) continue;
        in.left_clicked = 0;
        std::string entry;
        if (!typed_text(e, title, p.text_field_text(), entry)) {
            p.focus_text_field();
            continue;
        }
        if (full_width_only && !all_full_width(entry)) {
            refuse(e, title, SJ("全て全角文字で入力してください。"));
            p.focus_text_field();
            continue;
        }
        if (entry.size() > max_entry_bytes) {
            refuse(e, title, SJ("文字列が長すぎます。"));
            p.focus_text_field();
            continue;
        }
        e.vars.strings[static_cast<size_t>(v)] = std::move(entry);
        break;
    }
    p.close_text_field();
}

const CommandRow rows[] = {
    {"mesbox", Phase::Any, cmd_mesbox},           {"yesnobox", Phase::Any, cmd_yesnobox},
    {"okcancelbox", Phase::Any, cmd_okcancelbox}, {"textfield", Phase::Game, cmd_textfield},
    {"inputstr", Phase::Game, cmd_inputstr},      {"input", Phase::Game, cmd_input},
    {"inputnum", Phase::Game, cmd_inputnum},
};

} // namespace

std::span<const CommandRow> dialog_commands() {
    return rows;
}

} // namespace velmor
