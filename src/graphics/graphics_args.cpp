// Arguments the graphics commands share: colours held in strings and bare words.
#include "graphics/graphics_args.h"

#include "core/cp932.h"
#include "core/engine.h"
#include "core/error_report.h"
#include "script/readers.h"

namespace velmor {

// `#rrggbb` held in a string: 0xRRGGBB, or the colour reader's error.
uint32_t color_of_text(Engine& engine, std::string_view text) {
    uint32_t v = 0;
    for (size_t i = 1; i <= 6; ++i) {
        const int d = i < text.size() ? hex_digit(text[i]) : -1;
        if (d < 0)
            report_error(engine, SJ("構文エラー"),
                         SJ("カラー指定が間違っています。HTMLと同じ形式（例：#75fe1b）で指定してください。"));
        v = v << 4 | static_cast<uint32_t>(d);
    }
    return v;
}

// A bare word at the cursor (not a string), consumed when it matches.
bool take_bare_word(Engine& engine, std::string_view word) {
    ScriptImage& image = engine.script;
    for (size_t i = 0; i < word.size(); ++i) {
        char c = image.at(image.cursor + static_cast<int32_t>(i));
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    const char after = image.at(image.cursor + static_cast<int32_t>(word.size()));
    if ((after >= 'a' && after <= 'z') || (after >= 'A' && after <= 'Z') || (after >= '0' && after <= '9') ||
        after == '_')
        return false;
    image.cursor += static_cast<int32_t>(word.size());
    skip_blanks(engine);
    return true;
}

} // namespace velmor
