// How a value reads in a failure message: its debug form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>


namespace runner {

// The fewest digits that read back as the same value ("0.1", "1e+20",
// "0.30000000000000004"); "inf", "-inf", "nan" and "-nan" otherwise.
std::string floating_text(float value);
std::string floating_text(double value);
std::string floating_text(long double value);

// An address as "0x" and lower-case hex digits; "nullptr" for zero.
std::string address_text(std::uintptr_t address);

// A text in double quotes, escaped as the reports quote texts (text.h's
// quoted): out of line, so that this header needs none of the runner's own.
std::string quoted_text(std::string_view text);

template <class T>
std::string debug_form(const T& value);

// What `write(out, value)` prints to a string stream. Out of line, so that
// the checks need no stream header to compile.
std::string streamed_text(void (*write)(std::ostream&, const void*), const void* value);

namespace debug_detail {

// A type's own debug form: a debug_string(value) found through its namespace.
template <class T>
concept has_debug_string = requires(const T& value) {
    { debug_string(value) } -> std::convertible_to<std::string>;
};

template <class T>
concept optional_like = requires(const T& value) {
    value.has_value();
    *value;
};

// Printed by an operator<< of its own (or of its namespace). The stream
// type is only declared here, so members of the stream do not count: the
// values they print (numbers, characters, texts) have rules of their own.
template <class T>
concept streamable = requires(std::ostream& out, const T& value) { out << value; };

// Iterable as a range-based for loop iterates: an array, members begin()
// and end(), or begin(value) and end(value) found through its namespace.
template <class T>
concept iterable = std::is_array_v<T> || requires(const T& value) {
    value.begin();
    value.end();
} || requires(const T& value) {
    begin(value);
    end(value);
};

template <class T>
concept tuple_like = requires { std::tuple_size<T>::value; };

template <class T, std::size_t... Index>
std::string tuple_text(const T& value, std::index_sequence<Index...>) {
    using std::get;  // and the get of the value's namespace, through it
    std::string out = "(";
    ((out += (Index == 0 ? "" : ", ") + debug_form(get<Index>(value))), ...);
    return out + ")";
}

// An element as its range's value type when the range hands out a proxy
// (a std::vector<bool> of one standard library yields a bit reference, of
// another a bool): the element then reads as the value it stands for.
template <class Range, class Element>
decltype(auto) element_value(const Element& element) {
    if constexpr (requires { typename Range::value_type; }) {
        using Value = typename Range::value_type;
        if constexpr (!std::is_same_v<Element, Value> && std::is_convertible_v<const Element&, Value>)
            return static_cast<Value>(element);
        else
            return (element);
    } else {
        return (element);
    }
}

template <class T>
inline constexpr bool always_false = false;

// A smart pointer: what it prints is the address it holds.
template <class T>
concept pointer_like = requires(const T& value) {
    typename T::element_type;
    requires std::is_pointer_v<decltype(value.get())>;
};

}  // namespace debug_detail

// Debug form of a value, the first rule that fits:
//   bool                          true / false
//   integers (characters too)     plain decimal
//   nullptr                       nullptr
//   texts (string, view, char*)   quoted and escaped
//   optionals                     Some(..) or None
//   a debug_string(value) found through the value's namespace
//   enums                         the underlying value
//   floating point                the fewest digits that read back the same
//   pointers                      the address in hex, or nullptr
//   anything with operator<<      what it prints
//   ranges                        [a, b, c]
//   pairs and tuples              (a, b)
// A type that fits none is refused at compile time.
template <class T>
std::string debug_form(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_integral_v<T>) {
        return std::to_string(value);
    } else if constexpr (std::is_null_pointer_v<T>) {
        return "nullptr";  // before texts: a text view converts from it
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        if constexpr (std::is_pointer_v<T>) {
            if (value == nullptr) return "nullptr";
        }
        return quoted_text(std::string_view(value));
    } else if constexpr (std::is_same_v<T, std::nullopt_t>) {
        return "None";
    } else if constexpr (debug_detail::optional_like<T>) {
        return value.has_value() ? "Some(" + debug_form(*value) + ")" : std::string("None");
    } else if constexpr (debug_detail::has_debug_string<T>) {
        return debug_string(value);
    } else if constexpr (std::is_enum_v<T>) {
        return debug_form(static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        return floating_text(value);
    } else if constexpr (std::is_pointer_v<T>) {
        return address_text(reinterpret_cast<std::uintptr_t>(value));
    } else if constexpr (debug_detail::streamable<T>) {
        // The real address, whatever the type's own operator& returns; the
        // built-in (GCC, clang and MSVC have it) spares a test file <memory>.
        return streamed_text([](std::ostream& out, const void* v) { out << *static_cast<const T*>(v); },
                             __builtin_addressof(value));
    } else if constexpr (debug_detail::iterable<T>) {
        std::string out = "[";
        for (const auto& element : value) {
            if (out.size() > 1) out += ", ";
            out += debug_form(debug_detail::element_value<T>(element));
        }
        return out + "]";
    } else if constexpr (debug_detail::tuple_like<T>) {
        return debug_detail::tuple_text(value, std::make_index_sequence<std::tuple_size<T>::value>());
    } else {
        static_assert(debug_detail::always_false<T>,
                      "a checked value needs a debug form: give its type an operator<< or a debug_string(value) "
                      "(a table's rows may instead have names of their own, as runner::Row{\"name\", value})");
        return {};
    }
}

// Appends one piece of a message: texts as they are (a null text pointer as
// "nullptr"), characters as characters, integers in decimal, anything else
// in its debug form.
template <class T>
void append_piece(std::string& out, const T& piece) {
    if constexpr (std::is_null_pointer_v<T>) {
        out += "nullptr";
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        if constexpr (std::is_pointer_v<T>) {
            if (piece == nullptr) {
                out += "nullptr";
                return;
            }
        }
        out += std::string_view(piece);
    } else if constexpr (std::is_same_v<T, char>) {
        out += piece;
    } else if constexpr (std::is_integral_v<T>) {
        out += std::to_string(piece);
    } else {
        out += debug_form(piece);
    }
}

// Concatenates the pieces into one message.
template <class... Pieces>
std::string concat(const Pieces&... pieces) {
    std::string out;
    (append_piece(out, pieces), ...);
    return out;
}

// Whether the value's debug form follows one of the rules that the checks
// had before they printed any type (bool, integers, texts, optionals of
// these, debug_string). Comparisons of such values keep their message
// wording word for word.
template <class T>
constexpr bool has_established_form() {
    if constexpr (std::is_null_pointer_v<T>) {
        return false;
    } else if constexpr (std::is_same_v<T, bool> || std::is_integral_v<T> ||
                         std::is_convertible_v<const T&, std::string_view>) {
        return true;
    } else if constexpr (debug_detail::optional_like<T>) {
        return has_established_form<std::remove_cvref_t<decltype(*std::declval<const T&>())>>();
    } else {
        return debug_detail::has_debug_string<T>;
    }
}

// Whether the debug form of every value of T reads the same at every launch
// of the program: false where it shows an address (a pointer that is no
// text, a smart pointer, and whatever holds one), since a
// position-independent executable is loaded at another address each time.
// Follows the rules of debug_form in their order.
template <class T>
constexpr bool has_launch_independent_form() {
    if constexpr (std::is_integral_v<T> || std::is_null_pointer_v<T> ||
                  std::is_convertible_v<const T&, std::string_view> || std::is_same_v<T, std::nullopt_t>) {
        return true;
    } else if constexpr (debug_detail::optional_like<T>) {
        return has_launch_independent_form<std::remove_cvref_t<decltype(*std::declval<const T&>())>>();
    } else if constexpr (debug_detail::has_debug_string<T> || std::is_enum_v<T> || std::is_floating_point_v<T>) {
        return true;
    } else if constexpr (std::is_pointer_v<T>) {
        return false;
    } else if constexpr (debug_detail::streamable<T>) {
        return !debug_detail::pointer_like<T>;
    } else if constexpr (debug_detail::iterable<T>) {
        using std::begin;  // and the begin of the value's namespace, through it
        return has_launch_independent_form<std::remove_cvref_t<decltype(*begin(std::declval<const T&>()))>>();
    } else if constexpr (debug_detail::tuple_like<T>) {
        return []<std::size_t... Index>(std::index_sequence<Index...>) {
            return (has_launch_independent_form<std::remove_cvref_t<std::tuple_element_t<Index, T>>>() && ...);
        }(std::make_index_sequence<std::tuple_size<T>::value>());
    } else {
        return true;  // no debug form at all: debug_form refuses it
    }
}

}  // namespace runner
