#pragma once

#include <QObject>
#include <QString>

#include <optional>

class SettingsStore;

// The interface-language choice: a language code, or none to follow the system's language.
class LocaleProvider : public QObject {
    Q_OBJECT

public:
    static inline const QString kLocaleKey = QStringLiteral("locale");

    // The stored choice follows on the next turn of the event loop, as the settings store answers
    // after construction; `changed` comes then in any case.
    explicit LocaleProvider(SettingsStore& settings, QObject* parent = nullptr);

    const std::optional<QString>& locale() const { return _locale; }
    void setLocale(std::optional<QString> code);

    // "System" for none (not translated), the language's own name for the five supported codes,
    // the canonical code itself for any other.
    static QString displayName(const std::optional<QString>& code);
    QString currentDisplayName() const { return displayName(_locale); }
    // The standard canonical form of a language code: deprecated codes replaced ("iw" → "he").
    static QString canonicalCode(const QString& code);

signals:
    void changed();

private:
    void _load();

    SettingsStore& _settings;
    std::optional<QString> _locale;
};
