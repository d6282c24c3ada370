#pragma once

#include <atomic>
#include <cstdint>

namespace tavrik {

// Byte and connection counters of one session, shared by its connection threads.
struct Traffic {
    // Bytes from the client's applications into the tunnel, and back out of it.
    std::atomic<std::uint64_t> up{0};
    std::atomic<std::uint64_t> down{0};
    std::atomic<int> activeStreams{0};
    std::atomic<int> connections{0};
};

} // namespace tavrik
