#include "core/async/off_thread.h"

namespace {

// Enough for a configuration and a location tree read at once without taking the machine.
constexpr int kOffThreadCount = 2;

} // namespace

QThreadPool& offThreadPool() {
    // Never destroyed: a read may still run while the process exits.
    static QThreadPool* pool = [] {
        auto* threads = new QThreadPool;
        threads->setMaxThreadCount(kOffThreadCount);
        return threads;
    }();
    return *pool;
}
