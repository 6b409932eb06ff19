// The INI reader behind getini.
#include "script/ini_file.h"

#include "core/cp932.h"

namespace velmor {
namespace {

// Works byte by byte on cp932 text because no blank in the list can be the second byte of a
// two-byte character. '\r' is in the list, so CRLF files lose their CR here. An all-blank input
// gives an empty view.
std::string_view trim(std::string_view s) {
    const char* blanks = " \t\r\v\f";
    size_t first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    size_t last = s.find_last_not_of(blanks);
    return s.substr(first, last - first + 1);
}

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && fold_ascii_case_cp932(a) == fold_ascii_case_cp932(b);
}

} // namespace

// Scans from the start, because a byte seen from behind cannot be told apart as a lead or a trail
// byte.
void cut_cp932(std::string& text, size_t max_bytes) {
    if (text.size() <= max_bytes) return;
    size_t end = 0;
    while (end < max_bytes) {
        size_t width = is_lead_byte(static_cast<unsigned char>(text[end])) ? 2 : 1;
        // With a limit of 255 and 127 two-byte characters, end is 254; one more pair would reach
        // 256, so the text is cut to 254 bytes.
        if (end + width > max_bytes) break;
        end += width;
    }
    text.resize(end);
}

std::string ini_value(std::string_view text, std::string_view section, std::string_view key) {
    const std::string_view wanted_section = trim(section), wanted_key = trim(key);
    bool in_section = false, section_seen = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        std::string_view line =
            trim(text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos));
        // Moved on before the line is examined, so each continue below already points at the next
        // line.
        pos = lf == std::string_view::npos ? text.size() : lf + 1;
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            // Only the first section of a name is searched.
            if (in_section) return {};
            size_t close = line.find(']');
            // Without a ']' the rest of the line is the name; text after a ']' is ignored.
            std::string_view name =
                trim(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1));
            in_section = !section_seen && same_name(name, wanted_section);
            section_seen = section_seen || in_section;
            continue;
        }
        if (!in_section) continue;
        size_t eq = line.find('=');
        // The first matching key wins, even when its value is empty.
        if (eq == std::string_view::npos || !same_name(trim(line.substr(0, eq)), wanted_key)) continue;
        std::string_view value = trim(line.substr(eq + 1));
        // Blanks were trimmed before this, so those inside the quotes survive. The size test keeps
        // a lone quote from serving as both ends.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        std::string out(value);
        cut_cp932(out, max_ini_value_bytes);
        return out;
    }
    return {};
}

} // namespace velmor
