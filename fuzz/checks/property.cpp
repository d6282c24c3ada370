/*
 * Runs readers under a guard that sorts the ways they can end, and turns input bytes into texts
 * and documents through that guard. endingOf is the centre: documentOf and storedText call the
 * client's JSON functions through it, so an allowed failure becomes an empty optional and an
 * unexpected exception becomes a PropertyViolation.
 */
#include "checks/property.h"

#include "core/json_read.h"

#include <typeinfo>

namespace reader_checks {

void violated(const std::string& what) {
    throw PropertyViolation(what);
}

Ending endingOf(const std::function<void()>& read, const char* reader) {
    try {
        read();
        return Ending::value;
    } catch (const json_read::TypeError&) {
        return Ending::typeError;
    } catch (const json_read::FormatError&) {
        return Ending::formatError;
    } catch (const PropertyViolation&) {
        // PropertyViolation is a std::exception too, so this clause must stand before the next
        // one, which would otherwise wrap a violation found inside the read as an escaped
        // exception.
        throw;
    } catch (const std::exception& e) {
        violated(std::string(reader) + " let " + typeid(e).name() + " escape: " + e.what());
    } catch (...) {
        violated(std::string(reader) + " let a foreign exception escape");
    }
}

std::optional<nlohmann::json> documentOf(QByteArrayView input) {
    nlohmann::json document;
    if (endingOf(
            [&] {
                document = json_read::parse(std::string_view(input.data(), size_t(input.size())));
            },
            "json_read::parse") != Ending::value) {
        return std::nullopt;
    }
    return document;
}

std::optional<nlohmann::json> documentOf(const QString& text) {
    const std::string bytes = json_read::encodeUtf8(text);
    return documentOf(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

std::optional<QString> storedText(QByteArrayView input) {
    const std::string_view bytes(input.data(), size_t(input.size()));
    // The decoded result is dropped: this call just decides whether the bytes are acceptable, and
    // textOf makes the text.
    if (endingOf([&] { json_read::decodeUtf8(bytes); }, "json_read::decodeUtf8") != Ending::value) {
        return std::nullopt;
    }
    return json_read::textOf(bytes);
}

std::string shown(const nlohmann::json& value) {
    // The replace handler matters because dump throws on invalid UTF-8 by default, which would
    // lose the message being built.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace reader_checks
