#pragma once

#include <exception>
#include <optional>
#include <utility>

// How an asynchronous operation ended: its value, or the exception that escaped it.
template <typename T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;

    bool succeeded() const { return !error; }
    // The value, or the stored exception rethrown.
    T get() const {
        if (error) {
            std::rethrow_exception(error);
        }
        return *value;
    }
};

template <> struct Outcome<void> {
    std::exception_ptr error;

    bool succeeded() const { return !error; }
    void get() const {
        if (error) {
            std::rethrow_exception(error);
        }
    }
};
