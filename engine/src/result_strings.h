#pragma once

#include <mutex>
#include <string_view>
#include <unordered_set>

namespace tavrik {

// The text results handed out to the caller, so that a release can be checked: a pointer the
// engine did not hand out, or one released twice, is counted and left alone instead of corrupting
// the heap.
class ResultStrings {
public:
    static ResultStrings& instance();

    char* allocate(std::string_view text);
    void release(char* result);

    int outstanding();
    int invalidReleases();

private:
    std::mutex _mutex;
    std::unordered_set<char*> _live;
    int _invalidReleases = 0;
};

} // namespace tavrik
