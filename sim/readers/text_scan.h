// Line and hex scanning shared by the dump readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sim::scan {

// Splits text into lines ("\n" or "\r\n"), numbering them from 1.
class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {}
    bool Next(std::string_view& line);
    int Number() const { return number_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    int number_ = 0;
};

bool IsHexDigit(char c);
int HexDigitValue(char c);  // -1 when c is no hex digit

// The whole of s as a hex number of 1..16 digits.
bool ParseHex(std::string_view s, std::uint64_t& value);

// Length of the run of hex digits at the start of s.
std::size_t HexRun(std::string_view s);

std::string_view TrimSpaces(std::string_view s);
bool StartsWith(std::string_view s, std::string_view prefix);

std::string HexText(std::uint64_t value, int digits);

// Sets *error (when given) and returns false, so that a parser can "return Fail(...)".
bool Fail(std::string* error, std::string message);
bool FailAt(std::string* error, int line, std::string_view message);

std::uint16_t Le16(const std::uint8_t* p);
std::uint32_t Le32(const std::uint8_t* p);
std::uint64_t Le64(const std::uint8_t* p);

}  // namespace sim::scan
