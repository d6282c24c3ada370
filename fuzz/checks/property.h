#pragma once

#include <QByteArrayView>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

// The vocabulary of the reader checks: a violated property is an exception of its own, so neither
// a reader nor a check's own handling of the reader's failures can swallow it.
namespace reader_checks {

class PropertyViolation : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

[[noreturn]] void violated(const std::string& what);

inline void require(bool holds, const char* what) {
    if (!holds) {
        violated(what);
    }
}

// How a reader ended: with a value, or with one of the two failures that readers may report.
enum class Ending { value, typeError, formatError };

// Runs `read`; a json_read::TypeError or FormatError becomes its Ending, any other exception
// escaping a reader is a violation.
Ending endingOf(const std::function<void()>& read, const char* reader);

// The input read by the client's JSON reader; none when the reader fails the way it may.
std::optional<nlohmann::json> documentOf(QByteArrayView input);

// A stored text read by the client's JSON reader, the same way.
std::optional<nlohmann::json> documentOf(const QString& text);

// The input exactly as the settings store would hold it (a leading U+FEFF kept); none for bytes
// that are not UTF-8, which the store never holds.
std::optional<QString> storedText(QByteArrayView input);

// The compact text of a document, for messages.
std::string shown(const nlohmann::json& value);

} // namespace reader_checks
