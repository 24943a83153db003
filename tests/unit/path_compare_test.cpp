#include <gtest/gtest.h>

#include "handoff/path_compare.h"

namespace {

using handoff::paths_equal;
using handoff::PathStyle;

struct PathCase {
    const char* a;
    const char* b;
    bool equal;
};

TEST(PathEquality, PosixComponents) {
    const PathCase cases[] = {
        {"/some/path/vesk", "/some/path/vesk", true},
        {"a/b/", "a/b", true},     // trailing separator
        {"a//b", "a/b", true},     // empty component
        {"a/./b", "a/b", true},    // inner "."
        {"./a", "a", false},       // a leading "." is kept
        {".", "", false},
        {"./a", ".//a", true},
        {"a/../b", "b", false},    // ".." is never resolved
        {"a/..", "a/../", true},
        {"/a", "a", false},        // root
        {"//a", "/a", true},
        {"Dir/x", "dir/x", false}, // bytes compare exactly
        {"a\\b", "a/b", false},    // backslash is no separator here
        {"C:/x", "c:/x", false},   // no drive prefixes on POSIX
        {"/a/./", "/a", true},
        {"/./a", "/a", true},      // "." after a root is dropped
    };
    for (const auto& c : cases) EXPECT_EQ(paths_equal(c.a, c.b, PathStyle::posix), c.equal) << c.a << " vs " << c.b;
}

TEST(PathEquality, WindowsPrefixesAndSeparators) {
    const PathCase cases[] = {
        {"C:\\x", "c:\\x", true},                         // drive letters ignore case
        {"C:\\x", "C:/x", true},                          // both slashes separate
        {"C:x", "C:\\x", false},                          // a drive does not imply a root
        {"\\\\?\\C:\\x", "C:\\x", false},                 // long-path prefix never equals an ordinary one
        {"\\\\?\\C:\\x", "\\\\?\\c:\\x", true},
        {"\\\\?\\C:\\a/b", "\\\\?\\C:\\a\\b", false},     // "/" does not separate after a \\?\ prefix
        {"\\\\?\\C:\\a\\.\\b", "\\\\?\\C:\\a\\b", false}, // "." is a component after a \\?\ prefix
        {"\\\\server\\share", "\\\\server\\share\\", true},  // UNC implies a root
        {"\\\\server\\share\\x", "//server/share/x", true},
        {"\\\\server\\share\\x", "\\\\SERVER\\share\\x", false},
        {"\\\\.\\COM1", "\\\\.\\COM1\\", true},
        {"\\\\.\\COM1", "\\\\.\\com1", false},
        {"\\\\?\\UNC\\srv\\sh\\x", "\\\\srv\\sh\\x", false},
        {"\\\\?\\UNC\\srv\\sh\\x", "\\\\?\\UNC\\srv\\sh\\x\\", true},
        {"\\\\?\\Volume{1}\\x", "\\\\?\\Volume{1}\\x", true},
        {"a\\.\\b", "a/b", true},
        {".\\a", "a", false},
        {"C:.\\a", "C:a", false},                         // a leading "." after a drive is kept
        {"Dir\\x", "dir\\x", false},                      // body components keep their case
        {"a\\..\\b", "b", false},
    };
    for (const auto& c : cases) EXPECT_EQ(paths_equal(c.a, c.b, PathStyle::windows), c.equal) << c.a << " vs " << c.b;
}

}  // namespace
