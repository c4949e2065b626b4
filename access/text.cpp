#include "access/text.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kTextSize = 256;

// Formats into temp; 1 when the text was not cut at 255 characters.
int FormatOnce(char (&temp)[kTextSize], const char* format, va_list args) {
    temp[0] = '\0';
    if (format == nullptr) return 0;
    const int n = std::vsnprintf(temp, sizeof temp, format, args);
    if (n < 0) {
        temp[0] = '\0';
        return 0;
    }
    return n < kTextSize ? 1 : 0;
}

// Copies text behind the first `used` characters of destination; 1 when it all fit.
int CopyBounded(char* destination, int size, int used, const char* text) {
    const std::size_t room = static_cast<std::size_t>(size - 1 - used);
    const std::size_t length = std::strlen(text);
    const std::size_t n = length < room ? length : room;
    std::memcpy(destination + used, text, n);
    destination[used + static_cast<int>(n)] = '\0';
    return n == length ? 1 : 0;
}

}  // namespace

int FormatText(char* destination, int size, const char* format, ...) {
    if (destination == nullptr || size <= 0) return 0;
    char temp[kTextSize];
    va_list args;
    va_start(args, format);
    const int whole = FormatOnce(temp, format, args);
    va_end(args);
    return CopyBounded(destination, size, 0, temp) & whole;
}

int AppendText(char* destination, int size, const char* format, ...) {
    if (destination == nullptr || size <= 0) return 0;
    const void* end = std::memchr(destination, '\0', static_cast<std::size_t>(size));
    if (end == nullptr) {
        // Not a text within its capacity: terminate it rather than run past the buffer.
        destination[size - 1] = '\0';
        return 0;
    }
    const int used = static_cast<int>(static_cast<const char*>(end) - destination);
    char temp[kTextSize];
    va_list args;
    va_start(args, format);
    const int whole = FormatOnce(temp, format, args);
    va_end(args);
    return CopyBounded(destination, size, used, temp) & whole;
}

int RoundToInt(float x) {
    if (std::isnan(x)) return -1;
    const double d = x;  // x + 0.5 in double keeps 0.49999997f below 1
    const double t = d < 0 ? std::trunc(d) : std::trunc(d + 0.5);
    if (t >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (t <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(t);
}
