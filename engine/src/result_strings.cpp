/*
 * Hands out heap copies of text and keeps their addresses in a locked set, so that a release frees
 * only what is still in it.
 */
#include "result_strings.h"

#include <cstring>

namespace tavrik {

ResultStrings& ResultStrings::instance() {
    // Never destroyed, so releases still work while the process exits.
    static ResultStrings* strings = new ResultStrings;
    return *strings;
}

char* ResultStrings::allocate(std::string_view text) {
    char* result = new char[text.size() + 1];
    std::memcpy(result, text.data(), text.size());
    result[text.size()] = '\0';
    std::lock_guard lock(_mutex);
    _live.insert(result);
    return result;
}

void ResultStrings::release(char* result) {
    if (!result) {
        return;
    }
    {
        std::lock_guard lock(_mutex);
        // Erasing under the lock lets just one of two simultaneous releases reach the delete.
        if (_live.erase(result) == 0) {
            ++_invalidReleases;
            return;
        }
    }
    delete[] result;
}

int ResultStrings::outstanding() {
    std::lock_guard lock(_mutex);
    return static_cast<int>(_live.size());
}

int ResultStrings::invalidReleases() {
    std::lock_guard lock(_mutex);
    return _invalidReleases;
}

} // namespace tavrik
