// A plain program writing WRITE_MIB MiB to std::cout in lines of 80 bytes:
// the speed of output to a pipe, against which capture is measured.
#include <cstdlib>
#include <iostream>
#include <string>

int main() {
    const char* text = std::getenv("WRITE_MIB");
    const std::size_t mib = text ? std::strtoul(text, nullptr, 10) : 0;
    const std::string line(79, 'x');
    for (std::size_t i = 0, lines = mib * 1024 * 1024 / 80; i < lines; ++i) std::cout << line << '\n';
    return 0;
}
