/*
 * Cuts dump text into lines, reads and writes hex, and loads little-endian integers for the
 * readers. The scanning functions work on views into the caller's text and copy nothing, so that
 * text must outlive the lines taken from it. Failures come back as false, with a message if the
 * caller passed a string for it.
 */
#include "sim/readers/text_scan.h"

namespace sim::scan {

bool LineReader::Next(std::string_view& line) {
    // A final line break yields no extra empty line: pos_ then equals the size. Without one, pos_
    // ends at size + 1, hence >=.
    if (pos_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    line = text_.substr(pos_, end - pos_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos_ = end + 1;
    ++number_;
    return true;
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsHexDigit(char c) {
    return HexDigitValue(c) >= 0;
}

bool ParseHex(std::string_view s, std::uint64_t& value) {
    // Sixteen digits fill 64 bits; one more would shift the top digit out. value is written only
    // when the whole text is valid.
    if (s.empty() || s.size() > 16) return false;
    std::uint64_t v = 0;
    for (char c : s) {
        const int d = HexDigitValue(c);
        if (d < 0) return false;
        v = (v << 4) | static_cast<std::uint64_t>(d);
    }
    value = v;
    return true;
}

std::size_t HexRun(std::string_view s) {
    std::size_t n = 0;
    while (n < s.size() && IsHexDigit(s[n]))
        ++n;
    return n;
}

std::string_view TrimSpaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Gives exactly the lowest "digits" digits, zero-padded: 0x20 with 3 is "020", while 0x1234 with 2
// is cut to "34".
std::string HexText(std::uint64_t value, int digits) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        s[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
    return s;
}

bool Fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

bool FailAt(std::string* error, int line, std::string_view message) {
    return Fail(error, "line " + std::to_string(line) + ": " + std::string(message));
}

std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Bytes 78 56 34 12 give 0x12345678 on any host and at any alignment; p must have four readable
// bytes.
std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(Le16(p)) | (static_cast<std::uint32_t>(Le16(p + 2)) << 16);
}

std::uint64_t Le64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(Le32(p)) | (static_cast<std::uint64_t>(Le32(p + 4)) << 32);
}

}  // namespace sim::scan
