// Where a check, a set-up step or a case stands in its source file.
//
// runner::SourceLocation is the same type on every compiler, so a suite
// compiled by one compiler links with the runner built by another. Its
// position comes from std::source_location where the standard library
// offers it; where a library declares none for this compiler (libstdc++
// with a clang that lacks __builtin_source_location, such as clang 14), from
// the compiler's built-ins __builtin_FILE, __builtin_LINE and
// __builtin_COLUMN; a compiler without those gives the file and line of
// __FILE__ and __LINE__ to the macros, and column 0 (no column known).
#pragma once

#include <cstdint>
#include <version>
#if __has_include(<source_location>)
#include <source_location>
#endif

#if defined(__has_builtin)
#define RUNNER_HAS_BUILTIN_(name) __has_builtin(name)
#else
#define RUNNER_HAS_BUILTIN_(name) 0
#endif

// Where the position comes from: 2 the standard library, 1 the built-ins,
// 0 only the macros' own __FILE__ and __LINE__ (a build may choose a lesser
// one by defining it).
#if defined(RUNNER_SOURCE_LOCATION_FROM_)
#elif defined(__cpp_lib_source_location)
#define RUNNER_SOURCE_LOCATION_FROM_ 2
#elif RUNNER_HAS_BUILTIN_(__builtin_FILE) && RUNNER_HAS_BUILTIN_(__builtin_LINE) && \
    RUNNER_HAS_BUILTIN_(__builtin_COLUMN)
#define RUNNER_SOURCE_LOCATION_FROM_ 1
#else
#define RUNNER_SOURCE_LOCATION_FROM_ 0
#endif

namespace runner {

class SourceLocation {
public:
    constexpr SourceLocation() noexcept = default;

    // As a default argument, the position of the caller.
#if RUNNER_SOURCE_LOCATION_FROM_ == 2
    static constexpr SourceLocation current(std::source_location where = std::source_location::current()) noexcept {
        return SourceLocation(where.file_name(), where.line(), where.column());
    }
#elif RUNNER_SOURCE_LOCATION_FROM_ == 1
    static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                            std::uint_least32_t line = __builtin_LINE(),
                                            std::uint_least32_t column = __builtin_COLUMN()) noexcept {
        return SourceLocation(file, line, column);
    }
#else
    // Without the built-ins a default argument cannot know its caller: only
    // the macros, which pass their own __FILE__ and __LINE__, have a position.
    static constexpr SourceLocation current() noexcept { return SourceLocation(); }
#endif

    // The position `file`:`line`:`column`; column 0 when it is not known.
    static constexpr SourceLocation at(const char* file, std::uint_least32_t line,
                                       std::uint_least32_t column = 0) noexcept {
        return SourceLocation(file, line, column);
    }

    constexpr const char* file_name() const noexcept { return file_; }
    constexpr std::uint_least32_t line() const noexcept { return line_; }
    // 0 where the compiler gives no column.
    constexpr std::uint_least32_t column() const noexcept { return column_; }

private:
    constexpr SourceLocation(const char* file, std::uint_least32_t line, std::uint_least32_t column) noexcept
        : file_(file), line_(line), column_(column) {}

    const char* file_ = "";
    std::uint_least32_t line_ = 0;
    std::uint_least32_t column_ = 0;
};

}  // namespace runner

// The position of the token it stands in; every macro of the public headers
// takes its position with it.
#if RUNNER_SOURCE_LOCATION_FROM_ > 0
#define RUNNER_HERE_ ::runner::SourceLocation::current()
#else
#define RUNNER_HERE_ ::runner::SourceLocation::at(__FILE__, __LINE__)
#endif
