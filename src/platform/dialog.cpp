// The dialog description's helpers: the one-line input dialog built from it, and scripted answers.
#include "platform/dialog_answers.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace velmor {

// Looks up dialog fields by name, builds the one-line input dialog, and plays a dialog from text
// answers without showing a window. answer_dialog takes one answer at a time, splits it into
// words, writes NAME=VALUE words into their fields through set_field, and then presses the button
// named or the default one. As in a real dialog, the change callback hears of each field set and
// may refuse the button, in which case the next answer is fetched. Names are matched in field
// order, so the first of two equal names is the one found.
DialogField* Dialog::find(std::string_view name) {
    for (auto& f : fields)
        if (f.name == name) return &f;
    return nullptr;
}

std::optional<std::string> PlatformDialogs::input_dialog(const std::string& title, const std::string& prompt,
                                                         const std::string& initial) {
    Dialog d;
    d.title = title;
    d.add({.kind = DialogField::Kind::Label, .name = "prompt", .label = prompt});
    // Indices are kept rather than pointers into the fields, which further calls of add could
    // invalidate.
    const size_t text = d.add({.kind = DialogField::Kind::Text, .name = "text", .text = initial});
    const size_t ok =
        d.add({.kind = DialogField::Kind::Button, .name = "ok", .label = "_OK", .is_default = true});
    d.add({.kind = DialogField::Kind::Button, .name = "cancel", .label = "_Cancel", .same_row = true});
    // An empty result, from a closed dialog, also differs from `ok`, so closing and cancelling
    // both give nullopt.
    if (run_dialog(d) != ok) return std::nullopt;
    return d.fields[text].text;
}

namespace {

struct Word {
    std::string name;  // empty for a plain word
    std::string value; // the value of NAME=VALUE, or the plain word
};

// Blank-separated words; double quotes group blanks into a value and are dropped.
std::vector<Word> split_answer(std::string_view answer) {
    std::vector<Word> words;
    size_t i = 0;
    while (i < answer.size()) {
        while (i < answer.size() && (answer[i] == ' ' || answer[i] == '\t')) ++i;
        if (i >= answer.size()) break;
        std::string raw;
        bool quoted = false;
        // Where the first unquoted '=' falls in `raw`, counted after quotes are dropped. The
        // answer name="A B" ok gives the word name with the value A B, then the plain word ok;
        // a=b=c gives a with the value b=c, and "a=b" in quotes stays a plain word.
        size_t eq = std::string::npos;
        for (; i < answer.size() && (quoted || (answer[i] != ' ' && answer[i] != '\t')); ++i) {
            if (answer[i] == '"') {
                quoted = !quoted;
                continue;
            }
            if (answer[i] == '=' && !quoted && eq == std::string::npos) eq = raw.size();
            raw += answer[i];
        }
        Word w;
        if (eq != std::string::npos) {
            w.name = raw.substr(0, eq);
            w.value = raw.substr(eq + 1);
        } else {
            w.value = raw;
        }
        words.push_back(std::move(w));
    }
    return words;
}

void warn(const Dialog& d, const std::string& what) {
    std::fprintf(stderr, "velmor: answer to \"%s\": %s\n", d.title.c_str(), what.c_str());
    std::fflush(stderr);
}

std::optional<int> parse_number(std::string_view s) {
    int v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be a number: empty text, 12x, a leading plus sign and values too large
    // for int are all refused.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

// The first `n` UTF-8 characters of `s`.
std::string first_chars(const std::string& s, int n) {
    // Steps over a lead byte and then its continuation bytes (10xxxxxx), so the cut never splits a
    // valid character: one character of "éa" is the two bytes of é.
    size_t i = 0;
    for (int k = 0; k < n && i < s.size(); ++k) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xc0) == 0x80) ++i;
    }
    return s.substr(0, i);
}

// Sets a field from an answer's value; false when the value does not fit the field.
bool set_field(DialogField& f, const std::string& value) {
    using Kind = DialogField::Kind;
    switch (f.kind) {
    case Kind::Slider:
        if (auto v = parse_number(value)) {
            // A number out of range is clamped, not refused: 25 on a slider from 0 to 10 sets 10.
            // The ends may be given in either order.
            f.value = std::clamp(*v, std::min(f.min, f.max), std::max(f.min, f.max));
            return true;
        }
        return false;
    case Kind::Check:
        if (value == "1" || value == "on" || value == "yes" || value == "true") {
            f.value = 1;
            return true;
        }
        if (value == "0" || value == "off" || value == "no" || value == "false") {
            f.value = 0;
            return true;
        }
        return false;
    case Kind::Radio: {
        // A choice's text comes before its position: with the choices 4, 2, 0 the answer 2 picks
        // position 1, not position 2.
        auto it = std::find(f.choices.begin(), f.choices.end(), value);
        if (it != f.choices.end()) {
            f.value = static_cast<int>(it - f.choices.begin());
            return true;
        }
        auto v = parse_number(value);
        if (!v || *v < 0 || static_cast<size_t>(*v) >= f.choices.size()) return false;
        f.value = *v;
        return true;
    }
    case Kind::Text:
        f.text = f.max_length > 0 ? first_chars(value, f.max_length) : value;
        return true;
    case Kind::Label:
    case Kind::Button:
        return false;
    }
    return false;
}

std::optional<size_t> default_button(const Dialog& d) {
    for (size_t i = 0; i < d.fields.size(); ++i)
        if (d.fields[i].kind == DialogField::Kind::Button && d.fields[i].is_default && d.fields[i].enabled &&
            d.fields[i].visible)
            return i;
    return std::nullopt;
}

// A button pressed: the change callback may refuse it.
bool press(Dialog& d, size_t button) {
    return !d.on_change || d.on_change(d, button);
}

void changed(Dialog& d, size_t index) {
    if (d.on_change) d.on_change(d, index);
}

} // namespace

std::string dialog_summary(const Dialog& dialog) {
    std::string labels;
    for (const auto& f : dialog.fields) {
        if (f.kind != DialogField::Kind::Label || !f.visible) continue;
        if (!labels.empty()) labels += ' ';
        labels += f.label;
    }
    return dialog.title + ": " + labels;
}

// Returns the index of the accepted button, or nothing when the dialog is closed or the answers
// run out. Fields set by an answer keep their values when its button is refused, and the next
// answer builds on them.
DialogResult answer_dialog(Dialog& d, const std::function<std::optional<std::string>()>& next_answer) {
    using Kind = DialogField::Kind;
    for (;;) {
        std::optional<std::string> answer = next_answer();
        if (!answer) {
            // The press comes last in the condition, so the callback does not hear of a button
            // that default_when_unanswered rules out.
            if (auto b = default_button(d); b && d.default_when_unanswered && press(d, *b)) return b;
            return std::nullopt;
        }
        std::vector<Word> words = split_answer(*answer);
        const bool named = std::any_of(words.begin(), words.end(),
                                       [&](const Word& w) { return !w.name.empty() && d.find(w.name); });
        std::vector<size_t> texts;
        for (size_t i = 0; i < d.fields.size(); ++i)
            if (d.fields[i].kind == Kind::Text) texts.push_back(i);
        std::optional<size_t> button;
        bool close = false;
        // With a single text field and no word naming an existing field, the raw answer is the
        // text, its blanks, quotes and '=' included. Even the word cancel is then typed in rather
        // than pressed.
        if (!named && texts.size() == 1) {
            set_field(d.fields[texts[0]], *answer);
            changed(d, texts[0]);
        } else {
            for (const Word& w : words) {
                DialogField* f = d.find(w.name.empty() ? w.value : w.name);
                if (!w.name.empty()) {
                    if (!f)
                        warn(d, "no field named '" + w.name + "'");
                    else if (!f->enabled || !f->visible || !set_field(*f, w.value))
                        warn(d, "'" + w.value + "' does not fit the field '" + w.name + "'");
                    else
                        changed(d, static_cast<size_t>(f - d.fields.data()));
                } else if (f && f->kind == Kind::Button && f->enabled && f->visible) {
                    // Only remembered here, so words after the button still set their fields
                    // before it is pressed; of several buttons the last counts.
                    button = static_cast<size_t>(f - d.fields.data());
                } else if (w.value == "close") {
                    close = true;
                } else {
                    warn(d, "no button named '" + w.value + "'");
                }
            }
        }
        // An answer that merely sets fields goes on to press the default button. A button named in
        // the answer also wins over close.
        if (!button && !close) button = default_button(d);
        if (button) {
            if (press(d, *button)) return button;
            continue; // refused: the player would try again
        }
        // A dialog that cannot be closed ignores the close and waits for the next answer.
        if (d.can_close) return std::nullopt;
    }
}

} // namespace velmor
