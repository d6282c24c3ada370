#pragma once

#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

struct RuntimeBrand;
class QNetworkAccessManager;
class ThemedLabel;

// The logo: the brand's image from its address, else the packaged icon (the labyrinth on its dark
// square), in a rounded tile with a glow in the primary colour. Holding it down for `hold` runs
// `onLongPress`; so does its context menu, the desktop's long press.
class LoginBrandMark : public QWidget {
    Q_OBJECT

public:
    LoginBrandMark(std::chrono::milliseconds hold, QWidget* parent = nullptr);

    std::function<void()> onLongPress;

    // Where the brand's image is fetched from; without it the packaged icon stays.
    void setNetwork(QNetworkAccessManager* network) { _network = network; }

    void setLogoUrl(const QString& url);
    bool showsBrandImage() const { return !_image.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void _longPressed();
    QCoro::Task<> _load(QString url);

    QNetworkAccessManager* _network = nullptr;
    QTimer _hold;
    QString _url;
    QImage _image;
};

// The logo and the brand's name under it.
class LoginHero : public QWidget {
    Q_OBJECT

public:
    LoginHero(std::chrono::milliseconds hold, QWidget* parent = nullptr);

    LoginBrandMark* mark() const { return _mark; }
    void setBrand(const RuntimeBrand& brand);

private:
    LoginBrandMark* _mark;
    ThemedLabel* _name;
};
