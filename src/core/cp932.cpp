// cp932 <-> UTF-8 through glibc iconv ("CP932" keeps 0x5C as the backslash, unlike "SHIFT_JIS").
#include "core/cp932.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace velmor {
namespace {

class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts the whole input; on an invalid or incomplete sequence, writes `replacement` and
    // skips `skip_width(pos)` input bytes.
    template <typename SkipWidth>
    std::string run(std::string_view in, std::string_view replacement, SkipWidth skip_width) {
        std::string out;
        if (cd_ == reinterpret_cast<iconv_t>(-1)) return std::string(in);
        // Back to the initial state: a conversion left halfway (an exception) must not leak into this one.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        out.reserve(in.size() * 2 + 8);
        char* src = const_cast<char*>(in.data());
        size_t src_left = in.size();
        char buffer[1024];
        while (src_left > 0) {
            char* dst = buffer;
            size_t dst_left = sizeof buffer;
            size_t r = iconv(cd_, &src, &src_left, &dst, &dst_left);
            out.append(buffer, static_cast<size_t>(dst - buffer));
            if (r == static_cast<size_t>(-1) && errno != E2BIG) {
                out.append(replacement);
                size_t pos = in.size() - src_left;
                size_t skip = std::min(src_left, skip_width(pos));
                src += skip;
                src_left -= skip;
                iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            }
        }
        return out;
    }

private:
    iconv_t cd_;
};

size_t utf8_sequence_length(unsigned char c) {
    if (c < 0xc0) return 1;
    if (c < 0xe0) return 2;
    if (c < 0xf0) return 3;
    return 4;
}

// One descriptor per direction and thread, opened on first use: opening one costs far more than
// converting a line, and a descriptor keeps state, so threads must not share it.
Converter& to_utf8() {
    static thread_local Converter conv("UTF-8", "CP932");
    return conv;
}
Converter& to_cp932() {
    static thread_local Converter conv("CP932", "UTF-8");
    return conv;
}

} // namespace

std::string cp932_to_utf8(std::string_view text) {
    Converter& conv = to_utf8();
    return conv.run(text, "\xef\xbf\xbd", [&](size_t pos) -> size_t {
        auto c = static_cast<unsigned char>(text[pos]);
        return is_lead_byte(c) && pos + 1 < text.size() ? 2 : 1;
    });
}

std::string utf8_to_cp932(std::string_view text) {
    Converter& conv = to_cp932();
    return conv.run(text, "?",
                    [&](size_t pos) { return utf8_sequence_length(static_cast<unsigned char>(text[pos])); });
}

bool utf8_to_cp932_exact(std::string_view text, std::string& out, std::string* unheld) {
    bool failed = false;
    Converter& conv = to_cp932();
    auto step = [&](size_t pos) {
        failed = true;
        return utf8_sequence_length(static_cast<unsigned char>(text[pos]));
    };
    std::string converted = conv.run(text, "?", step);
    if (!failed) {
        out = std::move(converted);
        return true;
    }
    // Rare: the character at fault is found one character at a time.
    if (unheld) {
        for (size_t i = 0; i < text.size();) {
            const size_t n =
                std::min(utf8_sequence_length(static_cast<unsigned char>(text[i])), text.size() - i);
            bool bad = !is_valid_utf8(text.substr(i, n));
            if (!bad)
                conv.run(text.substr(i, n), "?", [&](size_t) {
                    bad = true;
                    return n;
                });
            if (bad) {
                *unheld = text.substr(i, n);
                break;
            }
            i += n;
        }
    }
    return false;
}

bool is_valid_utf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
        if (n == 0 || i + n > text.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return false;
        i += n;
    }
    return true;
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

std::string fold_ascii_case_cp932(std::string_view text) {
    std::string out(text);
    for (size_t i = 0; i < out.size(); ++i) {
        auto c = static_cast<unsigned char>(out[i]);
        if (is_lead_byte(c)) {
            ++i;
        } else if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c + 32);
        }
    }
    return out;
}

} // namespace velmor
