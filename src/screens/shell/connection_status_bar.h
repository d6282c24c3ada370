#pragma once

#include "services/engine/tunnel_state.h"
#include "toolkit/painted_button.h"

#include <QColor>
#include <QVariantAnimation>

#include <functional>

class QPushButton;
class ThemedLabel;
class TunnelProvider;

// The thin strip over the Routes, Account and Settings tabs while the connection needs attention:
// connecting (with cancel), disconnecting, or in error (with retry). Its host shows it where and
// while it is needed (`isNeeded`); it never shows or hides itself. A tap outside its button, Enter,
// Space or assistive technology's press runs the tap action (back to the Connect tab).
class ConnectionStatusBar : public PaintedButton {
    Q_OBJECT

public:
    ConnectionStatusBar(TunnelProvider& tunnel, std::function<void()> onTap,
                        QWidget* parent = nullptr);

    // Whether the tunnel's state needs the strip: connecting, disconnecting or in error.
    static bool isNeeded(TunnelState state);
    // The text shown for an error text of the tunnel, translated where it is a known code.
    static QString errorLabel(const std::optional<QString>& error, const class AppLocalizations& t);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _refresh();
    void _restyle();
    void _runAction();
    void _elide();

    TunnelProvider& _tunnel;
    std::function<void()> _onTap;
    ThemedLabel* _label = nullptr;
    QPushButton* _action = nullptr;
    QString _fullText;
    QColor _background;
    QColor _dot;
    QVariantAnimation _fade;
};
