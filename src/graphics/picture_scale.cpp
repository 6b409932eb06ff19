// Box-filter scaling of 24-bit pictures: screenshots and the save slots' thumbnails.
#include "graphics/picture_scale.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace velmor {
namespace {

// sum / n as (sum * ceil(2^40 / n)) >> 40 is exact while sum * n < 2^40; sums of bytes stay
// below 256 n, so boxes of fewer pixels than this divide by a multiply.
constexpr uint32_t exact_reciprocal_limit = 65536;

} // namespace

void scale_picture(const Surface& src, int w, int h, Surface& out) {
    if (src.width <= 0 || src.height <= 0 || src.bits != 24 || w <= 0 || h <= 0) {
        out = Surface{};
        return;
    }
    out.create(w, h);
    // Each target pixel averages the source box [x0, x1) x [y0, y1). The rows of a box are summed
    // first over the whole source width (a loop the compiler vectorises), then the columns.
    std::vector<int> x0(static_cast<size_t>(w)), x1(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) {
        x0[x] = static_cast<int>(static_cast<int64_t>(x) * src.width / w);
        x1[x] = std::max(x0[x] + 1, static_cast<int>(static_cast<int64_t>(x + 1) * src.width / w));
    }
    const size_t row_bytes = static_cast<size_t>(src.width) * 3;
    std::vector<uint32_t> rows(row_bytes);
    for (int y = 0; y < h; ++y) {
        const int y0 = static_cast<int>(static_cast<int64_t>(y) * src.height / h);
        const int y1 = std::max(y0 + 1, static_cast<int>(static_cast<int64_t>(y + 1) * src.height / h));
        std::fill(rows.begin(), rows.end(), 0u);
        for (int sy = y0; sy < y1; ++sy) {
            const uint8_t* p = src.row(sy);
            for (size_t i = 0; i < row_bytes; ++i) rows[i] += p[i];
        }
        uint8_t* q = out.row(y);
        uint32_t last_n = 0;
        uint64_t m = 0;
        for (int x = 0; x < w; ++x, q += 3) {
            uint64_t sum[3]{};
            for (const uint32_t* p = &rows[3 * static_cast<size_t>(x0[x])];
                 p < &rows[3 * static_cast<size_t>(x1[x])]; p += 3)
                for (int c = 0; c < 3; ++c) sum[c] += p[c];
            const auto n = static_cast<uint32_t>((y1 - y0) * (x1[x] - x0[x]));
            if (n < exact_reciprocal_limit) {
                if (n != last_n) {
                    last_n = n;
                    m = ((uint64_t{1} << 40) + n - 1) / n;
                }
                for (int c = 0; c < 3; ++c) q[c] = static_cast<uint8_t>((sum[c] * m) >> 40);
            } else {
                for (int c = 0; c < 3; ++c) q[c] = static_cast<uint8_t>(sum[c] / n);
            }
        }
    }
}

} // namespace velmor
