/*
 * Each query checks its fail flag at call time, so a test can switch a failure on or off between
 * two calls on the same object.
 */
#include "support/fake_device_facts.h"

#include <stdexcept>

QString FakeDeviceFacts::computerName() const {
    if (failInfo) {
        throw std::runtime_error("device information unavailable");
    }
    return name;
}

QString FakeDeviceFacts::osProductName() const {
    if (failInfo) {
        throw std::runtime_error("device information unavailable");
    }
    return product;
}

QString FakeDeviceFacts::machineId() const {
    // Counted before the throw, so failed queries add to the total too.
    ++machineIdQueries;
    if (failMachineId) {
        throw std::runtime_error("machine identifier unavailable");
    }
    return machine;
}

QString FakeDeviceFacts::applicationVersion() const {
    if (failVersion) {
        throw std::runtime_error("package information unavailable");
    }
    return version;
}
