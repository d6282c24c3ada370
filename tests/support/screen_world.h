#pragma once

#include "support/app_world.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QWidget>

#include <nlohmann/json.hpp>

class AccountProvider;
class AppLocalizations;
class Navigator;
class TextField;

// The real window on the demo world, with the few moves a screen test makes: find a control by
// its objectName anywhere in the window (pages and dialogs included), type into a field, click,
// press Enter, read what is shown, and script a refusal of the control plane.
class ScreenWorld {
public:
    // How a scripted refusal reaches the client.
    enum class Refusal { answer, dropped, drips, noServer };

    // Starts the window with the system preferring `language`, signed out or with the demo
    // account's stored session, and waits until the gate has shown its first real screen and the
    // window is active.
    bool start(const QString& language = QStringLiteral("en-US"), bool signedIn = false,
               QSize size = QSize(1280, 800));

    template <typename T> T* find(const QString& name) const {
        return app->window().findChild<T*>(name);
    }
    TextField* field(const QString& name) const;
    FakeControlPlane& server() { return world.world.server(); }
    AccountProvider& account() const;
    Navigator& navigator() const;
    const AppLocalizations& l10n() const;
    // The bottom message shown now.
    QString message() const;
    // The objectName of the top route.
    QString topName() const;
    // A label's text while it is shown, else the empty text.
    QString shownText(const QString& name) const;

    void type(const QString& name, const QString& text);
    void click(const QString& name);
    void enter(const QString& name);

    // From now on `method` `path` is refused: answered with `status` and `body`, or its
    // connection dropped, or answered 200 with a body that drips a byte at a time and never ends
    // (ScopedBodyPace makes it fall behind sooner); or no server address is set at all.
    void refuse(const QByteArray& method, const QByteArray& path, Refusal refusal, int status = 0,
                const nlohmann::json& body = nlohmann::json::object());

    AppWorld world;
    TavrikApp* app = nullptr;
};
