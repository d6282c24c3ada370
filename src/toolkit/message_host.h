#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class QWidget;
class MessageBubble;

// A message's one action button.
struct MessageAction {
    QString label;
    std::function<void()> callback;
};

// The short bottom messages of one window: one at a time, floating at the bottom centre above
// every route; a new message replaces the one shown. Screen readers hear each message once, as it
// appears, and the focus stays where it was.
class MessageHost : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kDefaultDuration{4000};

    // Becomes a child of `window`.
    explicit MessageHost(QWidget* window);
    ~MessageHost() override;

    // The host of `widget`'s window, or none.
    static MessageHost* of(const QWidget* widget);

    void showMessage(const QString& text, std::chrono::milliseconds duration = kDefaultDuration,
                     std::optional<MessageAction> action = std::nullopt);

    // The text shown now; empty while no message is up (a fading message counts as gone).
    QString currentText() const;

    // Puts the message above the window's other children (the navigator calls it after a push).
    void raise();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _dismiss();
    void _place();

    QWidget* _window;
    QPointer<MessageBubble> _bubble;
    QTimer _timer;
    std::optional<MessageAction> _action;
    bool _shown = false;
};
