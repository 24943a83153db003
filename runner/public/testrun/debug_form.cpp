#include "testrun/debug_form.h"

#include <charconv>
#include <cmath>
#include <sstream>

#include "runner/text.h"

namespace runner {

namespace {

template <class T>
std::string shortest_text(T value) {
    // Infinities and NaN are spelled here, so they read the same with every
    // standard library.
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];  // the longest shortest form, of a long double, is about 30
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc()) return "?";
    return std::string(buffer, end);
}

}  // namespace

std::string floating_text(float value) { return shortest_text(value); }
std::string floating_text(double value) { return shortest_text(value); }
std::string floating_text(long double value) { return shortest_text(value); }

std::string streamed_text(void (*write)(std::ostream&, const void*), const void* value) {
    std::ostringstream out;
    write(out, value);
    return std::move(out).str();
}

std::string quoted_text(std::string_view text) { return quoted(text); }

std::string address_text(std::uintptr_t address) {
    if (address == 0) return "nullptr";
    char buffer[2 * sizeof address + 3] = "0x";
    auto [end, error] = std::to_chars(buffer + 2, buffer + sizeof buffer, address, 16);
    (void)error;  // the buffer holds every value of the type
    return std::string(buffer, end);
}

}  // namespace runner
