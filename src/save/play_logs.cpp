// The file log and the label log.
#include "save/play_logs.h"

#include "core/cp932.h"

namespace velmor {

std::string log_key(std::string_view text) {
    std::string out(text);
    for (size_t i = 0; i < out.size(); ++i) {
        auto c = static_cast<unsigned char>(out[i]);
        if (is_lead_byte(c))
            ++i;
        else if (c >= 'a' && c <= 'z')
            out[i] = static_cast<char>(c - 32);
        else if (c == '/')
            out[i] = '\\';
    }
    return out;
}

bool PlayLogs::has_file(std::string_view name) const { return files.count(log_key(name)) != 0; }
bool PlayLogs::has_label(std::string_view name) const { return labels.count(log_key(name)) != 0; }
void PlayLogs::add_label(std::string_view name) { labels.insert(log_key(name)); }

} // namespace velmor
