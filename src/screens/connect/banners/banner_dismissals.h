#pragma once

#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>

class AppLifecycle;
enum class AppLifecycleState;

// Which banners of the connect screen the user has closed. In memory only: a closed banner stays
// closed while the window stays in the foreground and comes back at the first return after the
// window was hidden or paused (minimised and restored), and at every start.
class BannerDismissals : public QObject {
    Q_OBJECT

public:
    static inline const QString kKillSwitch = QStringLiteral("kill_switch");
    static inline const QString kTrial = QStringLiteral("trial");
    static inline const QString kSubscription = QStringLiteral("subscription");
    static inline const QString kUpdate = QStringLiteral("update");

    explicit BannerDismissals(AppLifecycle& lifecycle, QObject* parent = nullptr);

    bool isHidden(const QString& id) const { return _dismissed.contains(id); }
    // Notifies only when the id was not dismissed yet.
    void dismiss(const QString& id);
    // Notifies only when something was dismissed.
    void restoreAll();
    void didChangeAppLifecycleState(AppLifecycleState state);
    // Stops following the lifecycle.
    void dispose();

signals:
    void changed();

private:
    QSet<QString> _dismissed;
    bool _away = false;
    QMetaObject::Connection _lifecycle;
};
