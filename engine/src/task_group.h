#pragma once

#include "net.h"

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace tavrik {

// The threads of one listener and the sockets they block on. Stopping shuts every tracked socket
// down, which wakes the threads blocked on them, and then joins the threads.
class TaskGroup {
public:
    TaskGroup() = default;
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;
    ~TaskGroup() { stop(); }

    // Runs `work` on a thread of its own; does nothing once stopping. Threads that have finished
    // are joined here, so a long session does not pile them up.
    void spawn(std::function<void()> work);

    // Registers a socket to shut down on stop; false (and the socket is shut down at once) when
    // the group is already stopping.
    bool track(net::NativeSocket handle);
    // Must come before the socket is closed, so stop never touches a reused handle.
    void untrack(net::NativeSocket handle);

    bool stopping() const { return _stopping.load(); }
    void stop();

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    std::mutex _mutex;
    std::atomic<bool> _stopping{false};
    std::list<Worker> _workers;
    std::set<net::NativeSocket> _sockets;
};

// A socket that the group can wake for the life of this object; closes it at the end.
class TrackedSocket {
public:
    TrackedSocket(TaskGroup& group, net::Socket socket);
    TrackedSocket(const TrackedSocket&) = delete;
    TrackedSocket& operator=(const TrackedSocket&) = delete;
    ~TrackedSocket();

    net::Socket& operator*() { return _socket; }
    net::Socket* operator->() { return &_socket; }

private:
    TaskGroup& _group;
    net::Socket _socket;
};

} // namespace tavrik
