// English glosses of the engine's Japanese messages and titles, for authors who do not read Japanese.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace velmor {

// Both texts are UTF-8; `%s` in the Japanese stands for text the engine inserts (a name, a
// number), and the English repeats the `%s` in the order they occur.
struct MessageGloss {
    const char* japanese;
    const char* english;
};

// Every message and title the engine can show, with its gloss.
std::span<const MessageGloss> message_glosses();
// Japanese texts in the sources that are no messages (font faces, digits, line-break rules, menu
// labels, debug-window traces): they need no gloss.
std::span<const char* const> texts_without_gloss();

// The gloss of a shown text (cp932), the inserted parts carried over as UTF-8; empty when the
// text is not Japanese or no entry matches it.
std::string gloss_of(std::string_view text_cp932);

// True when the messages locale (LC_ALL, LC_MESSAGES, LANG) is Japanese.
bool locale_is_japanese();

} // namespace velmor
