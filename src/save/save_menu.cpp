// The save and load menus' slot lines.
#include "save/save_menu.h"

#include "core/cp932.h"
#include "core/engine.h"
#include "save/persistence.h"
#include "save/save_point.h"

#include <cstdio>
#include <sys/stat.h>

namespace velmor {
namespace {

// ASCII digits and spaces as their full-width forms.
std::string full_width(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        if (c >= '0' && c <= '9') {
            // A full-width digit is two CP932 bytes, 0x82 and then 0x4f plus the digit: '7'
            // becomes 0x82 0x56.
            out += '\x82';
            out += static_cast<char>(0x4f + (c - '0'));
        } else if (c == ' ') {
            out += SJ("　");
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

std::string slot_entry_text(const std::string& slot_word, int32_t slot, int32_t count,
                            const std::tm* written) {
    std::string text = slot_word;
    // Pads a one-digit number to the width of two, so slot 3 of 12 lines up with slot 12.
    if (count > 9 && slot < 10) text += SJ("　");
    text += full_width(std::to_string(slot));
    text += SJ("　");
    if (!written) return text + SJ("－－－－－－－－－－－－");
    char stamp[64];
    // Bytes 1 to 4 hold the places of the unit characters: full_width passes them through
    // unchanged, and the loop below swaps them for the characters. tm_mon counts from 0, so March
    // is stored as 2 and printed as 3.
    std::snprintf(stamp, sizeof stamp, "%2d\x01%2d\x02%2d\x03%02d\x04", written->tm_mon + 1, written->tm_mday,
                  written->tm_hour, written->tm_min);
    for (char c : full_width(stamp)) {
        switch (c) {
        case '\x01':
            text += SJ("月");
            break;
        case '\x02':
            text += SJ("日");
            break;
        case '\x03':
            text += SJ("時");
            break;
        case '\x04':
            text += SJ("分");
            break;
        default:
            text += c;
        }
    }
    return text;
}

std::string slot_entry_label(const std::string& entry, const std::string& slot_word, int32_t count) {
    // Relies on the layout of slot_entry_text: the word, then two bytes per full-width character,
    // so 4 bytes for a padded or two-digit number. The word and count must be those the entry was
    // built with.
    return entry.substr(0, slot_word.size() + (count >= 10 ? 4 : 2));
}

bool slot_file_time(Engine& engine, int32_t slot, std::tm& out) {
    struct stat st {};
    const auto path = save_file_path(engine, slot_file_name(slot, ".dat"));
    if (::stat(path.c_str(), &st) != 0) return false;
    const std::time_t t = st.st_mtime;
    return ::localtime_r(&t, &out) != nullptr;
}

} // namespace velmor
