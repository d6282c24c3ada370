#pragma once

#include "toolkit/icon.h"
#include "toolkit/painted_button.h"

// One other way of signing in: an icon in the primary colour beside a one-line label cut with an
// ellipsis (the whole label its tooltip then). Inert and at half opacity while disabled.
class LoginMethodCell : public PaintedButton {
    Q_OBJECT

public:
    LoginMethodCell(const QString& objectName, const Icon& icon, QWidget* parent = nullptr);

    void setLabel(const QString& label);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString _shownLabel() const;
    void _updateToolTip();

    Icon _icon;
};
