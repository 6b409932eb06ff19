// Binary file formats as ordered field lists, walked by one writer and one reader visitor.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace velmor {

// A format is written down once, as a function template over the visitor and the record:
//
//     template <class V, class R> void visit_thing(V& v, R& r) {
//         v.i32(r.flags);
//         v.str(r.name, 255);
//         if (r.flags > 0) v.i16(r.extra);          // conditional / version-dependent field
//         counted(v, r.lines, 1000, 1, [&](auto& line) { v.str(line); });
//     }
//
// FieldWriter walks it over a const record and appends the bytes; FieldReader walks it over a
// record and fills it from a file image. Integers are little-endian, as wide as the method says
// (i8 .. u32), whatever the type of the member they are kept in. A condition may test members
// visited before it: the reader has set them by then.

namespace field_detail {

// Enums travel as their underlying type, everything else as itself.
template <class T>
using Stored =
    typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>, std::type_identity<T>>::type;

template <class Wire, class T> Wire to_wire(const T& value) {
    return static_cast<Wire>(static_cast<Stored<T>>(value));
}

template <class T, class Wire> T from_wire(Wire value) {
    return static_cast<T>(static_cast<Stored<T>>(value));
}

} // namespace field_detail

class FieldWriter {
public:
    static constexpr bool reading = false;

    template <class T> void i8(const T& v) { put(field_detail::to_wire<int8_t>(v)); }
    template <class T> void u8(const T& v) { put(field_detail::to_wire<uint8_t>(v)); }
    template <class T> void i16(const T& v) { put(field_detail::to_wire<int16_t>(v)); }
    template <class T> void u16(const T& v) { put(field_detail::to_wire<uint16_t>(v)); }
    template <class T> void i32(const T& v) { put(field_detail::to_wire<int32_t>(v)); }
    template <class T> void u32(const T& v) { put(field_detail::to_wire<uint32_t>(v)); }

    // An int32 whose file value differs from the kept one: `to_file(value)` is written.
    template <class T, class ToFile, class FromFile>
    void i32_coded(const T& value, ToFile to_file, FromFile) {
        put(static_cast<int32_t>(to_file(value)));
    }
    // An int32 the format holds but the engine does not keep (reserved, written twice).
    void i32_unkept(int32_t written) { put(written); }

    // The bytes, then one NUL. A NUL inside the text would end it early when read back, so the
    // text is written only up to its first NUL. The reader's limit does not apply here.
    void str(std::string_view text, size_t /*read_limit*/ = std::string::npos) {
        bytes_.append(text.substr(0, text.find('\0')));
        bytes_.push_back('\0');
    }
    // Bytes as they are, no length.
    void raw(std::span<const uint8_t> data) {
        bytes_.append(reinterpret_cast<const char*>(data.data()), data.size());
    }
    // The element count of a repeat, as int32 (see `counted`).
    void count(size_t n, size_t /*max*/, size_t /*min_item_bytes*/) { put(static_cast<int32_t>(n)); }

    const std::string& bytes() const { return bytes_; }
    std::string take() { return std::move(bytes_); }

private:
    template <std::integral W> void put(W value) {
        auto u = static_cast<std::make_unsigned_t<W>>(value);
        for (size_t i = 0; i < sizeof(W); ++i) bytes_.push_back(static_cast<char>((u >> (8 * i)) & 0xff));
    }

    std::string bytes_;
};

// Never reads past the end of the image. The first field the image cannot hold fails the reader:
// that field and every later one read as 0, empty or (raw bytes) what there was, and error()
// says where. Formats that take a short file as zeros simply do not ask.
class FieldReader {
public:
    static constexpr bool reading = true;

    explicit FieldReader(std::string_view bytes) : bytes_(bytes) {}

    template <class T> void i8(T& v) { v = field_detail::from_wire<T>(get<int8_t>("1-byte integer")); }
    template <class T> void u8(T& v) { v = field_detail::from_wire<T>(get<uint8_t>("1-byte integer")); }
    template <class T> void i16(T& v) { v = field_detail::from_wire<T>(get<int16_t>("2-byte integer")); }
    template <class T> void u16(T& v) { v = field_detail::from_wire<T>(get<uint16_t>("2-byte integer")); }
    template <class T> void i32(T& v) { v = field_detail::from_wire<T>(get<int32_t>("4-byte integer")); }
    template <class T> void u32(T& v) { v = field_detail::from_wire<T>(get<uint32_t>("4-byte integer")); }

    // `from_file(file_value, value)` decides what the kept value becomes.
    template <class T, class ToFile, class FromFile> void i32_coded(T& value, ToFile, FromFile from_file) {
        from_file(get<int32_t>("4-byte integer"), value);
    }
    void i32_unkept(int32_t) { (void)get<int32_t>("4-byte integer"); }

    // Up to the next NUL, which is consumed. At most `limit` bytes are kept; the rest of a longer
    // text is stepped over so the following fields stay in place. A text that runs to the end of
    // the image without its NUL is kept (cut to the limit) and fails the reader.
    void str(std::string& out, size_t limit = std::string::npos) {
        out.clear();
        if (!start_field("string")) return;
        size_t end = bytes_.find('\0', pos_);
        bool terminated = end != std::string_view::npos;
        if (!terminated) end = bytes_.size();
        out.assign(bytes_.substr(pos_, std::min(end - pos_, limit)));
        pos_ = terminated ? end + 1 : end;
        if (!terminated) fail("string without its closing NUL");
    }
    // Fills `data`; when the image holds fewer bytes, the first ones are filled, the rest keep
    // their values and the reader fails.
    void raw(std::span<uint8_t> data) {
        if (data.empty() || !start_field("byte block")) return;
        size_t n = std::min(data.size(), bytes_.size() - pos_);
        std::copy_n(reinterpret_cast<const uint8_t*>(bytes_.data() + pos_), n, data.begin());
        pos_ += n;
        if (n < data.size()) fail(std::to_string(data.size()) + "-byte block");
    }
    // Reads a repeat count. A negative count, one above `max`, or one whose items cannot fit in
    // the bytes left (each takes at least `min_item_bytes`) fails the reader and gives 0, so no
    // damaged file makes a large allocation.
    void count(size_t& n, size_t max, size_t min_item_bytes) {
        n = 0;
        auto c = get<int32_t>("4-byte count");
        if (!ok()) return;
        if (c < 0 || static_cast<size_t>(c) > max) {
            fail("count " + std::to_string(c) + " out of range 0.." + std::to_string(max));
        } else if (min_item_bytes != 0 && static_cast<size_t>(c) > remaining() / min_item_bytes) {
            fail("count " + std::to_string(c) + " larger than the rest of the file");
        } else {
            n = static_cast<size_t>(c);
        }
    }

    bool ok() const { return error_.empty(); }
    // Empty while ok(); else what failed, with its field number (from 1) and byte offset.
    const std::string& error() const { return error_; }
    bool at_end() const { return pos_ >= bytes_.size(); }
    size_t remaining() const { return bytes_.size() - pos_; }
    size_t position() const { return pos_; }

private:
    // Counts the field; false when the reader has already failed (the field reads as empty).
    bool start_field(const char* what) {
        ++field_;
        if (!ok()) return false;
        if (at_end()) {
            fail(what);
            return false;
        }
        return true;
    }
    void fail(const std::string& what) {
        if (!ok()) return;
        error_ = "the data ends or is damaged at byte " + std::to_string(pos_) + " (field " +
                 std::to_string(field_) + ", " + what + ")";
        pos_ = bytes_.size();
    }
    template <std::integral W> W get(const char* what) {
        ++field_;
        if (!ok()) return 0;
        if (remaining() < sizeof(W)) {
            fail(what);
            return 0;
        }
        uint64_t u = 0;
        for (size_t i = 0; i < sizeof(W); ++i)
            u |= uint64_t{static_cast<unsigned char>(bytes_[pos_ + i])} << (8 * i);
        pos_ += sizeof(W);
        return static_cast<W>(static_cast<std::make_unsigned_t<W>>(u));
    }

    std::string_view bytes_;
    size_t pos_ = 0;
    size_t field_ = 0;
    std::string error_;
};

// A counted repeat: the count as int32, then each item through `each(item)`. The reader sizes
// `items` from the checked count first (see FieldReader::count).
template <class V, class Items, class Each>
void counted(V& v, Items& items, size_t max, size_t min_item_bytes, Each each) {
    size_t n = items.size();
    v.count(n, max, min_item_bytes);
    if constexpr (V::reading) items.resize(n);
    for (auto& item : items) each(item);
}

} // namespace velmor
