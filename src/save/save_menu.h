// The save and load menus' slot lines: their texts, labels and places on the screen.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace velmor {

struct Engine;

// The entry of slot `slot` (from 1) among `count`: the slot word, the full-width number and the
// slot file's time (local, "%2d月%2d日%2d時%02d分" in full-width characters), or dashes when
// `written` is null (no file).
std::string slot_entry_text(const std::string& slot_word, int32_t slot, int32_t count,
                            const std::tm* written);
// What the menu hands back with the chosen slot: the word and the number of its entry.
std::string slot_entry_label(const std::string& entry, const std::string& slot_word, int32_t count);
// The slot file's last-modified time in local time; false when it does not exist.
bool slot_file_time(Engine& engine, int32_t slot, std::tm& out);

} // namespace velmor
