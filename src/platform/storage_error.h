#pragma once

#include <QString>

#include <stdexcept>

// A write to the settings store or the secret store failed. Thrown by operations whose storage
// failures reach their caller; the message names the key and the store's reason.
class StorageError : public std::runtime_error {
public:
    explicit StorageError(const QString& message)
        : std::runtime_error(message.toStdString()) {}
};
