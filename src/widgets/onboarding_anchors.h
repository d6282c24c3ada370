#pragma once

// Shared: the main screen and the connect tab mark their controls, the onboarding tour reads them.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// Where the controls the onboarding tour points at are: each announces itself under a fixed
// anchor id. One registry per onboarding host, reachable from every widget below it.
class OnboardingAnchors : public QObject {
    Q_OBJECT

public:
    // The part of the context widget to point at, in its own coordinates; the whole widget when
    // empty (a painted control such as a tab icon names its own part).
    using RectSource = std::function<QRect()>;

    explicit OnboardingAnchors(QObject* parent = nullptr);

    // The id now points at this context; a later registration under the same id replaces it.
    // The earlier holder stays behind it: the same control can be shown twice (the rail and the
    // bottom bar each carry the tab icons, one of them hidden), and when the newer holder leaves
    // the one still registered takes the id back.
    void registerAnchor(const QString& id, QWidget* context, RectSource source = {});
    // Takes this context off the id; a control being replaced cannot remove its successor.
    void unregisterAnchor(const QString& id, const QWidget* context);
    // The anchor's rectangle in window coordinates: none when the id is not registered, its
    // context is gone or not on screen, or the part has no size yet.
    std::optional<QRect> rectOf(const QString& id) const;

    // Makes the registry reachable from `root` and everything below it.
    void install(QWidget* root);
    // The registry of the nearest enclosing root, or none.
    static OnboardingAnchors* maybeOf(const QWidget* widget);

private:
    struct Anchor {
        QPointer<QWidget> context;
        RectSource source;
    };
    // Per id, the holders in the order they registered; the last one is current.
    QHash<QString, QList<Anchor>> _anchors;
};

// Keeps one control registered under its id while it is on screen in a window with a registry:
// it registers when shown and when moved to another parent, and unregisters when hidden or
// destroyed. Lives as a child of the control.
class OnboardingAnchor : public QObject {
    Q_OBJECT

public:
    OnboardingAnchor(QWidget* control, QString id, OnboardingAnchors::RectSource source = {});
    ~OnboardingAnchor() override;

    const QString& id() const { return _id; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _sync();

    QWidget* _control;
    QString _id;
    OnboardingAnchors::RectSource _source;
    QPointer<OnboardingAnchors> _registry;
};
