// A small JSON reader: parses one whole text into an immutable value tree.
//
// Objects keep their members in text order and answer key lookups through a
// hash index. When a text names a key twice, the value of the last occurrence
// is kept at the position of the first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace handoff::json {

class Value;
struct Member;

struct TransparentHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

class Object {
public:
    // Returns the value stored under `key`, compared as exact bytes, or null.
    const Value* find(std::string_view key) const;
    const std::vector<Member>& members() const { return members_; }
    std::size_t size() const;

    // Adds a member, or replaces the value of an existing one in place.
    void insert(std::string key, Value value);

private:
    std::vector<Member> members_;
    std::unordered_map<std::string, std::size_t, TransparentHash, std::equal_to<>> index_;
};

using Array = std::vector<Value>;
struct Null {
    bool operator==(const Null&) const = default;
};

class Value {
public:
    // Defined below Member, which must be complete first.
    Value();
    Value(Null);
    Value(bool b);
    Value(double n);
    Value(std::string s);
    Value(Array a);
    Value(Object o);

    bool is_null() const { return std::holds_alternative<Null>(data_); }
    // Each accessor returns null when the value holds another type.
    const bool* as_bool() const { return std::get_if<bool>(&data_); }
    const double* as_number() const { return std::get_if<double>(&data_); }
    const std::string* as_string() const { return std::get_if<std::string>(&data_); }
    const Array* as_array() const { return std::get_if<Array>(&data_); }
    const Object* as_object() const { return std::get_if<Object>(&data_); }

private:
    std::variant<Null, bool, double, std::string, Array, Object> data_;
};

struct Member {
    std::string key;
    Value value;
};

inline std::size_t Object::size() const { return members_.size(); }

inline Value::Value() : data_(Null{}) {}
inline Value::Value(Null) : data_(Null{}) {}
inline Value::Value(bool b) : data_(b) {}
inline Value::Value(double n) : data_(n) {}
inline Value::Value(std::string s) : data_(std::move(s)) {}
inline Value::Value(Array a) : data_(std::move(a)) {}
inline Value::Value(Object o) : data_(std::move(o)) {}

// A parse error with the 1-based line and column at which it was found
// (column 0 when the text ended before the line had a character).
struct ParseError {
    std::string message;
    std::size_t line = 0;
    std::size_t column = 0;
};

// The debug form used in failure messages: Error("message", line: L, column: C).
std::string debug_string(const ParseError& error);

// Arrays and objects may nest this deep; opening one more level fails.
inline constexpr std::size_t max_depth = 127;

// Parses exactly one JSON value surrounded by optional whitespace (space, tab,
// line feed, carriage return). Strings must be valid UTF-8; escapes, surrogate
// pairs included, are decoded. Runs in time linear in the text's size.
std::variant<Value, ParseError> parse(std::string_view text);

}  // namespace handoff::json
