#pragma once

#include <QWidget>

class IconView;
class ThemedLabel;

// The sign-in error of the account, on a faint error-coloured panel; hidden while there is none.
class LoginErrorBanner : public QWidget {
    Q_OBJECT

public:
    explicit LoginErrorBanner(const QString& objectName, QWidget* parent = nullptr);

    void setMessage(const QString& message);
    QString message() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    IconView* _icon;
    ThemedLabel* _text;
};
