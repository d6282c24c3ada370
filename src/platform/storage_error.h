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

// A secret-store operation that the store reported as failed: the entry and the store's reason.
class SecretStoreError : public StorageError {
public:
    SecretStoreError(QString key, QString reason)
        : StorageError(QStringLiteral("secret store: ") + key + QStringLiteral(" failed (") +
                       reason + QLatin1Char(')'))
        , _key(std::move(key))
        , _reason(std::move(reason)) {}

    QString key() const { return _key; }
    QString reason() const { return _reason; }

private:
    QString _key;
    QString _reason;
};
