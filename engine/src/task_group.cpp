/*
 * Runs work on threads that stop can wake and join. One mutex guards the worker list and the
 * socket set; joins happen with it released, since running work may need it to track or untrack a
 * socket.
 */
#include "task_group.h"

namespace tavrik {

void TaskGroup::spawn(std::function<void()> work) {
    std::list<Worker> finished;
    {
        std::lock_guard lock(_mutex);
        if (_stopping) {
            return;
        }
        for (auto it = _workers.begin(); it != _workers.end();) {
            if (it->done->load()) {
                // it++ steps on before splice moves the node, or the loop would go on through
                // finished instead of _workers.
                finished.splice(finished.end(), _workers, it++);
            } else {
                ++it;
            }
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        _workers.push_back({std::thread([work = std::move(work), done] {
                                work();
                                done->store(true);
                            }),
                            done});
    }
    // A worker sets done as its last step, so these joins only wait for threads that are past
    // their work.
    for (Worker& worker : finished) {
        worker.thread.join();
    }
}

bool TaskGroup::track(net::NativeSocket handle) {
    std::lock_guard lock(_mutex);
    if (_stopping) {
        net::Socket::shutdownBoth(handle);
        return false;
    }
    _sockets.insert(handle);
    return true;
}

void TaskGroup::untrack(net::NativeSocket handle) {
    std::lock_guard lock(_mutex);
    _sockets.erase(handle);
}

void TaskGroup::stop() {
    std::list<Worker> workers;
    {
        std::lock_guard lock(_mutex);
        // Set under the lock, so a spawn or track that comes later sees it and adds nothing.
        _stopping = true;
        for (const net::NativeSocket handle : _sockets) {
            net::Socket::shutdownBoth(handle);
        }
        workers.swap(_workers);
    }
    for (Worker& worker : workers) {
        // Work may itself end up calling stop; a thread cannot join itself, so it is let go.
        if (worker.thread.get_id() == std::this_thread::get_id()) {
            worker.thread.detach();
        } else {
            worker.thread.join();
        }
    }
}

TrackedSocket::TrackedSocket(TaskGroup& group, net::Socket socket)
    : _group(group)
    , _socket(std::move(socket)) {
    if (_socket.valid()) {
        _group.track(_socket.native());
    }
}

TrackedSocket::~TrackedSocket() {
    if (_socket.valid()) {
        _group.untrack(_socket.native());
        _socket.close();
    }
}

} // namespace tavrik
