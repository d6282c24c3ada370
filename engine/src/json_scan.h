#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrik {

// One pass over a JSON text that builds no document: what the calls the client makes on its
// window's thread need (is it JSON, what is it, how many entries, the texts of a list of texts)
// from a configuration or a policy of many megabytes, in a few milliseconds. It accepts what the
// document parser accepts: one value with white space around it, a byte order mark before it,
// strings in valid UTF-8 whose \u escapes pair their surrogates.
struct JsonOutline {
    // The first character of the value: '{', '[', '"', 't', 'f', 'n', or the number's first.
    char kind = 0;
    // The entries of a top-level array (0 for any other value).
    std::size_t elements = 0;
};

// None when `text` is not one JSON value.
std::optional<JsonOutline> scanJson(std::string_view text);

// The texts of a JSON array of texts, decoded; none when `text` is not JSON, not an array, or
// holds anything but texts.
std::optional<std::vector<std::string>> scanTextArray(std::string_view text);

} // namespace tavrik
