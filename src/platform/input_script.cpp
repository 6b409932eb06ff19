// Parser and player of input scripts.
#include "platform/input_script.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <fstream>
#include <sstream>

namespace velmor {
namespace {

// Turns script text into a checked list of entries and plays them back as engine events. parse
// reads the whole text first and throws at the first bad line, so a faulty script plays nothing.
// feed then walks the list with next_, appending events to the caller's queue and putting answers
// in a queue of their own, which take_answer empties. The two share next_, so an entry is handed
// over once, whichever reaches it first. Names are compared in upper case, so scripts may write
// them in either case.
std::string upper(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool parse_int(std::string_view s, int& out) {
    // The whole word must be a number: "12a" stops at the 'a' and fails, as do an empty word, a
    // leading '+' and a value too large for int. The output may be changed even on failure ("12a"
    // leaves 12), so callers must test the result.
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

std::vector<std::string_view> split_words(std::string_view line) {
    // The words are views into the line and are valid only while its buffer is unchanged.
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        // Blanks at the end of the line leave an empty range here, which must not become a word:
        // parse reads the first character of words[0].
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// The rest of the line after the first word, blanks trimmed at both ends.
std::string_view rest_after_word(std::string_view line) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // Blanks inside the rest are kept, so a file name may contain them. A line with nothing after
    // its word gives an empty view.
    size_t end = line.size();
    while (end > i && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
    return line.substr(i, end - i);
}

} // namespace

Key key_from_name(std::string_view name, uint32_t* typed_char) {
    uint32_t dummy = 0;
    // Callers may pass null; the character then goes to the dummy. It is cleared first, so unknown
    // names and keys that type nothing report 0.
    uint32_t& ch = typed_char ? *typed_char : dummy;
    ch = 0;
    // Letters and digits use their upper-case character code as the Key value, while the typed
    // character keeps its case: "a" gives key 'A' with 'a', and "A" gives the same key with 'A'.
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
        ch = static_cast<unsigned char>(name[0]);
        return static_cast<Key>(std::toupper(static_cast<unsigned char>(name[0])));
    }
    std::string u = upper(name);
    struct Named {
        const char* name;
        Key key;
        uint32_t ch;
    };
    static const Named named[] = {
        {"RETURN", Key::Return, 13}, {"ENTER", Key::Return, 13}, {"ESCAPE", Key::Escape, 27},
        {"SPACE", Key::Space, 32},   {"TAB", Key::Tab, 9},       {"BACKSPACE", Key::Backspace, 8},
        {"UP", Key::Up, 0},          {"DOWN", Key::Down, 0},     {"LEFT", Key::Left, 0},
        {"RIGHT", Key::Right, 0},    {"PAGEUP", Key::PageUp, 0}, {"PAGEDOWN", Key::PageDown, 0},
        {"HOME", Key::Home, 0},      {"END", Key::End, 0},       {"INSERT", Key::Insert, 0},
        {"DELETE", Key::Delete, 0},  {"SHIFT", Key::Shift, 0},   {"CTRL", Key::Ctrl, 0},
        {"ALT", Key::Alt, 0},
    };
    for (const auto& n : named)
        if (u == n.name) {
            ch = n.ch;
            return n.key;
        }
    if (u.size() >= 2 && u[0] == 'F') {
        int n = 0;
        // "F5" gives F1 + 4, which needs the Key values F1 to F12 to be consecutive. "F0", "F13"
        // and "F5x" fall through to Key::None.
        if (parse_int(std::string_view(u).substr(1), n) && n >= 1 && n <= 12)
            return static_cast<Key>(static_cast<int>(Key::F1) + n - 1);
    }
    return Key::None;
}

void pad_events(PadButton button, bool down, int px, int py, std::deque<Event>& queue) {
    Event ev;
    ev.x = px;
    ev.y = py;
    auto key = [&](Key k, uint32_t ch) {
        ev.type = down ? EventType::KeyDown : EventType::KeyUp;
        ev.key = k;
        queue.push_back(ev);
        // The typed character follows the press and is not repeated on release: A pressed gives
        // KeyDown and Char 13, A released gives KeyUp alone.
        if (down && ch != 0) {
            Event c = ev;
            c.type = EventType::Char;
            c.ch = ch;
            queue.push_back(c);
        }
    };
    switch (button) {
    case PadButton::A:
        key(Key::Return, 13);
        break;
    case PadButton::B:
    case PadButton::Start:
        ev.type = down ? EventType::ButtonDown : EventType::ButtonUp;
        ev.button = MouseButton::Right;
        queue.push_back(ev);
        break;
    case PadButton::Up:
        key(Key::Up, 0);
        break;
    case PadButton::Down:
        key(Key::Down, 0);
        break;
    case PadButton::Left:
        key(Key::Left, 0);
        break;
    case PadButton::Right:
        key(Key::Right, 0);
        break;
    case PadButton::LeftShoulder:
    case PadButton::RightShoulder:
        // The shoulders act on the press; without this test the release would send the mode a
        // second time.
        if (!down) break;
        ev.type = EventType::PadMode;
        ev.command = button == PadButton::LeftShoulder ? 0 : 1;
        queue.push_back(ev);
        break;
    }
}

bool pad_from_name(std::string_view name, PadButton& out) {
    static const std::pair<const char*, PadButton> names[] = {
        {"A", PadButton::A},
        {"B", PadButton::B},
        {"START", PadButton::Start},
        {"UP", PadButton::Up},
        {"DOWN", PadButton::Down},
        {"LEFT", PadButton::Left},
        {"RIGHT", PadButton::Right},
        {"LB", PadButton::LeftShoulder},
        {"RB", PadButton::RightShoulder},
    };
    // An unknown name leaves `out` as it was.
    std::string u = upper(name);
    for (const auto& [n, b] : names)
        if (u == n) {
            out = b;
            return true;
        }
    return false;
}

InputScript InputScript::parse(std::string_view text, const std::string& file_name) {
    InputScript script;
    std::istringstream in{std::string(text)};
    std::string raw;
    int line_no = 0;
    using Kind = Entry::Kind;
    while (std::getline(in, raw)) {
        // Blank and comment lines count too, so the number in an error matches the file.
        ++line_no;
        // getline leaves the '\r' of a CRLF line in place; it would become part of the last word
        // and make "wait 5" fail as a number.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        std::string_view line = raw;
        // The words point into `raw`, which the next getline overwrites, so an entry keeps its
        // text as a string copy.
        auto words = split_words(line);
        // Only a '#' that begins the first word makes a comment; after an event word it is read as
        // an argument.
        if (words.empty() || words[0][0] == '#') continue;
        // This throws, so the code after a failed check can rely on the check having passed.
        auto fail = [&](const std::string& why) { throw InputScriptError(file_name, line_no, why); };
        auto arity = [&](size_t n) {
            // The event word itself is in the list, hence the one extra.
            if (words.size() != n + 1)
                fail("'" + std::string(words[0]) + "' takes " + std::to_string(n) + " argument(s)");
        };
        auto number = [&](std::string_view w, int min) {
            int v = 0;
            if (!parse_int(w, v) || v < min) fail("not a valid number: '" + std::string(w) + "'");
            return v;
        };
        Entry e;
        e.line = line_no;
        std::string word = upper(words[0]);
        if (word == "CLICK" || word == "RCLICK") {
            e.kind = word == "CLICK" ? Kind::Click : Kind::RightClick;
            // Without a position the entry is clicked wherever the pointer is when feed reaches
            // it, not where it was at parse time.
            if (words.size() == 3) {
                e.has_position = true;
                e.x = number(words[1], 0);
                e.y = number(words[2], 0);
            } else if (words.size() != 1) {
                fail("'" + std::string(words[0]) + "' takes no argument or X Y");
            }
        } else if (word == "MOVE") {
            // The pointer may leave the window: negative or beyond the screen.
            arity(2);
            e.kind = Kind::Move;
            e.has_position = true;
            // The lowest int as minimum lets through every number parse_int accepts.
            e.x = number(words[1], INT32_MIN);
            e.y = number(words[2], INT32_MIN);
        } else if (word == "PAD") {
            arity(1);
            e.kind = Kind::Pad;
            if (!pad_from_name(words[1], e.pad))
                fail("unknown controller button '" + std::string(words[1]) + "'");
        } else if (word == "FOCUS") {
            arity(1);
            e.kind = Kind::Focus;
            std::string dir = upper(words[1]);
            if (dir != "IN" && dir != "OUT") fail("focus takes 'in' or 'out'");
            e.focus_in = dir == "IN";
        } else if (word == "WHEEL") {
            arity(1);
            e.kind = Kind::Wheel;
            std::string dir = upper(words[1]);
            if (dir != "UP" && dir != "DOWN") fail("wheel takes 'up' or 'down'");
            e.wheel = dir == "UP" ? 120 : -120;
        } else if (word == "KEY" || word == "KEYDOWN" || word == "KEYUP") {
            arity(1);
            e.kind = word == "KEY" ? Kind::Key : word == "KEYDOWN" ? Kind::KeyDown : Kind::KeyUp;
            e.key = key_from_name(words[1], &e.ch);
            if (e.key == Key::None) fail("unknown key name '" + std::string(words[1]) + "'");
        } else if (word == "WAIT") {
            arity(1);
            e.kind = Kind::Wait;
            // The minimum of 0 keeps the cast from turning a negative number into a huge wait, and
            // the int range keeps waits at 2147483647 ms or less, within what the signed
            // comparison in feed can tell apart.
            e.ms = static_cast<uint32_t>(number(words[1], 0));
        } else if (word == "SHOT") {
            e.kind = Kind::Shot;
            e.text = std::string(rest_after_word(line));
            // feed reads the first character of the name to recognise an absolute path, so it must
            // not be empty.
            if (e.text.empty()) fail("shot takes a file name");
        } else if (word == "ANSWER") {
            e.kind = Kind::Answer;
            // An empty answer is accepted and reaches the dialog as an empty string, which is not
            // the same as having no answer.
            e.text = std::string(rest_after_word(line));
        } else if (word == "MENU") {
            arity(1);
            e.kind = Kind::Menu;
            e.command = number(words[1], 0);
        } else if (word == "CLOSE") {
            arity(0);
            e.kind = Kind::Close;
        } else {
            fail("unknown event '" + std::string(words[0]) + "'");
        }
        script.entries_.push_back(std::move(e));
    }
    return script;
}

InputScript InputScript::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw InputScriptError(path, 0, "cannot be read");
    std::stringstream buffer;
    buffer << in.rdbuf();
    return parse(buffer.str(), path);
}

void InputScript::start(uint32_t now) {
    // Only the first call sets the start; a later one would otherwise shift the time from which
    // the next wait counts.
    if (started_) return;
    started_ = true;
    scheduled_ = true;
    scheduled_at_ = now;
}

void InputScript::feed(uint32_t now, std::deque<Event>& queue, const std::string& shot_dir) {
    using Kind = Entry::Kind;
    while (next_ < entries_.size()) {
        const Entry& e = entries_[next_];
        if (e.kind == Kind::Wait) {
            // The end of a wait is fixed when feed first meets it, and later calls only compare
            // against it.
            if (!waiting_) {
                waiting_ = true;
                wait_until_ = (scheduled_ ? scheduled_at_ : now) + e.ms;
            }
            // The signed difference still works when the 32-bit clock wraps: with an end at
            // 4294967290 and now at 5 it is 11, so the wait is over.
            if (static_cast<int32_t>(now - wait_until_) < 0) return;
            waiting_ = false;
            scheduled_ = true;
            // The planned end is kept, not `now`, so late looks do not add up. With a start at 0,
            // `wait 100` and `wait 50`, a first look at 130 ends the first wait and sets the
            // second to end at 150, not 180.
            scheduled_at_ = wait_until_;
            ++next_;
            continue;
        }
        // Advanced before the switch because most cases return from it; the entry would otherwise
        // be played again on the next call.
        ++next_;
        // Events are handled when the engine gets to them: the next wait counts from then.
        if (e.kind != Kind::Shot && e.kind != Kind::Answer) scheduled_ = false;
        Event ev;
        // A position given by an entry is remembered, so later clicks, wheel turns and controller
        // buttons without one happen there.
        auto pointer = [&]() {
            if (e.has_position) {
                pointer_x_ = e.x;
                pointer_y_ = e.y;
            }
            ev.x = pointer_x_;
            ev.y = pointer_y_;
        };
        switch (e.kind) {
        case Kind::Click:
        case Kind::RightClick:
            pointer();
            // The move goes first, so the engine has the pointer in place before the press. The
            // button is filled in only afterwards, and the move carries none.
            ev.type = EventType::MouseMove;
            queue.push_back(ev);
            ev.button = e.kind == Kind::Click ? MouseButton::Left : MouseButton::Right;
            ev.type = EventType::ButtonDown;
            queue.push_back(ev);
            ev.type = EventType::ButtonUp;
            queue.push_back(ev);
            return;
        case Kind::Move:
            pointer();
            ev.type = EventType::MouseMove;
            queue.push_back(ev);
            return;
        case Kind::Wheel:
            ev.x = pointer_x_;
            ev.y = pointer_y_;
            ev.type = EventType::Wheel;
            ev.wheel = e.wheel;
            queue.push_back(ev);
            return;
        case Kind::Key:
        case Kind::KeyDown:
        case Kind::KeyUp:
            ev.key = e.key;
            // A `key` entry passes both tests and gives KeyDown, Char if it types one, then KeyUp;
            // `keydown` stops before the KeyUp, and `keyup` gives nothing else.
            if (e.kind != Kind::KeyUp) {
                ev.type = EventType::KeyDown;
                queue.push_back(ev);
                if (e.ch != 0) {
                    // The character goes into a copy, so the KeyUp sent from `ev` below does not
                    // carry it.
                    Event c = ev;
                    c.type = EventType::Char;
                    c.ch = e.ch;
                    queue.push_back(c);
                }
            }
            if (e.kind != Kind::KeyDown) {
                ev.type = EventType::KeyUp;
                queue.push_back(ev);
            }
            return;
        case Kind::Menu:
            ev.type = EventType::MenuCommand;
            ev.command = e.command;
            queue.push_back(ev);
            return;
        case Kind::Close:
            ev.type = EventType::Close;
            queue.push_back(ev);
            return;
        case Kind::Pad:
            // Press and release are queued in the same call, so a script cannot hold a controller
            // button down.
            pad_events(e.pad, true, pointer_x_, pointer_y_, queue);
            pad_events(e.pad, false, pointer_x_, pointer_y_, queue);
            return;
        case Kind::Focus:
            ev.type = e.focus_in ? EventType::FocusIn : EventType::FocusOut;
            queue.push_back(ev);
            return;
        case Kind::Shot:
            ev.type = EventType::Screenshot;
            // With the folder "out", "a.png" becomes "out/a.png", while "/tmp/a.png" stays as it
            // is.
            ev.path = e.text[0] == '/' || shot_dir.empty() ? e.text : shot_dir + "/" + e.text;
            queue.push_back(ev);
            return;
        case Kind::Answer:
            // An answer makes no event, so the loop goes on: several answers in a row are stored
            // in one call, together with the next entry that is due.
            answers_.push_back(e.text);
            break;
        case Kind::Wait:
            break;
        }
    }
}

std::optional<std::string> InputScript::take_answer() {
    // A dialog often opens while the engine handles the event just before the answer, and feed has
    // stopped after that event: for `click` followed by `answer yes`, the answer is still in the
    // list. Looking one entry ahead finds it; a `wait` in between hides it. Stored answers go
    // first, which keeps the order of the script.
    if (answers_.empty() && next_ < entries_.size() && entries_[next_].kind == Entry::Kind::Answer)
        answers_.push_back(entries_[next_++].text);
    if (answers_.empty()) return std::nullopt;
    std::string a = std::move(answers_.front());
    answers_.pop_front();
    return a;
}

} // namespace velmor
