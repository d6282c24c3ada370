/*
 * Shows camera frames and closes with the first QR code that suits the scan mode. The source
 * delivers each frame to _onFrame, which displays it and, when no decode is running, hands it to
 * _decode; the decoding runs on a worker thread and its codes come back to _onCodes. _decoding
 * allows one decode at a time, and _done, once set, ends the scan for good. Changes in the
 * source's state arrive at _refresh, which picks between the preview and the no-camera page and
 * decides which buttons show.
 */
#include "screens/qr_scanner_screen.h"

#include "core/async/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "theme/tavrik_theme.h"
#include "toolkit/icon.h"
#include "toolkit/icon_button.h"
#include "toolkit/status_view.h"
#include "util/qr_image_decoder.h"
#include "widgets/camera_frame_source.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

using namespace Qt::StringLiterals;

// The live picture scaled to cover the whole area (cropped at the edges), the sighting frame in
// the centre and the hint near the bottom.
class ScannerPreview : public QWidget {
public:
    static constexpr int kFrameSide = 260;
    static constexpr int kHintFromBottom = 60;

    explicit ScannerPreview(QWidget* parent)
        : QWidget(parent) {
        setObjectName(u"scanner-preview"_s);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    void setImage(const QImage& image) {
        _image = image;
        update();
    }
    void setHint(const QString& hint) {
        _hint = hint;
        setAccessibleDescription(hint);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const TavrikTheme& theme = TavrikTheme::of(this);
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        if (!_image.isNull()) {
            const QSizeF scaled =
                QSizeF(_image.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
            // For a 640 by 480 frame in a 360 by 720 widget the factor is 1.5, giving 960 by 720;
            // target then starts at x = -300 and the painter clips both sides.
            const QRectF target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2,
                                scaled.width(), scaled.height());
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, _image);
        }
        painter.setRenderHint(QPainter::Antialiasing);
        // Dividing by 2.0 keeps the half pixel: a width of 361 gives a left edge of 50.5.
        const QRectF frame((width() - kFrameSide) / 2.0, (height() - kFrameSide) / 2.0, kFrameSide,
                           kFrameSide);
        painter.setPen(QPen(TavrikTheme::withOpacity(theme.colors.primary, 0.7), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(frame.adjusted(1, 1, -1, -1), 16, 16);

        // White text with a soft black shadow, readable on any picture.
        QFont font = theme.font(TextStyle::bodyMedium);
        painter.setFont(font);
        const QRect line(16, height() - kHintFromBottom - 24, width() - 32, 24);
        QPainterPath path;
        const QFontMetrics metrics(font);
        const QString text = metrics.elidedText(_hint, Qt::ElideRight, line.width());
        const int textWidth = metrics.horizontalAdvance(text);
        // addText takes the baseline, not the top. With an ascent of 15 and a descent of 5 it lies
        // 17 below the line's top, which leaves 2 free above and below the text in the height of
        // 24.
        path.addText(line.left() + (line.width() - textWidth) / 2.0,
                     line.top() + (line.height() + metrics.ascent() - metrics.descent()) / 2.0,
                     font, text);
        // The strokes are 8, 6, 4 and 2 wide and reach 4 to 1 pixels beyond the outline. Being
        // translucent they add up, so the shadow is darkest next to the letters; the white fill
        // comes last to cover the strokes' inner halves.
        for (int spread = 4; spread >= 1; --spread) {
            painter.setPen(
                QPen(QColor(0, 0, 0, 40), spread * 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawPath(path);
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawPath(path);
    }

private:
    QImage _image;
    QString _hint;
};

QrScannerScreen::QrScannerScreen(QrScanMode mode, QWidget* parent)
    : QrScannerScreen(mode, std::make_unique<CameraFrameSource>(), parent) {}

QrScannerScreen::QrScannerScreen(QrScanMode mode, std::unique_ptr<QrFrameSource> source,
                                 QWidget* parent)
    : Page(parent)
    , _mode(mode)
    , _source(std::move(source)) {
    setObjectName(u"QrScannerScreen"_s);

    _torch = new IconButton(Icon(u"flash_off"_s, IconStyle::filled), 24);
    _torch->setObjectName(u"scanner-torch"_s);
    _torch->setColorRole(theme_color::onSurface);
    addTopBarAction(_torch);
    _switch = new IconButton(Icon(u"cameraswitch"_s, IconStyle::outlined), 24);
    _switch->setObjectName(u"scanner-switch-camera"_s);
    _switch->setColorRole(theme_color::onSurface);
    addTopBarAction(_switch);
    // The click only asks the source; the icon follows when _refresh next reads torchOn().
    connect(_torch, &QAbstractButton::clicked, this,
            [this] { _source->setTorch(!_source->torchOn()); });
    connect(_switch, &QAbstractButton::clicked, this, [this] { _source->switchCamera(); });

    _stack = new QStackedWidget;
    _preview = new ScannerPreview(_stack);
    _stack->addWidget(_preview);
    _noCamera = new StatusView(_stack);
    _noCamera->setObjectName(u"scanner-no-camera"_s);
    _stack->addWidget(_noCamera);
    setBody(_stack);

    connect(_source.get(), &QrFrameSource::frame, this, &QrScannerScreen::_onFrame);
    connect(_source.get(), &QrFrameSource::stateChanged, this, &QrScannerScreen::_refresh);
    _applyTexts();
}

// _onCodes may have stopped the source already, and a page never shown has not started it, so
// stop() has to cope with both.
QrScannerScreen::~QrScannerScreen() {
    // Releases the camera with the page; a decode still running finds the page gone.
    _source->stop();
}

bool QrScannerScreen::showsNoCamera() const {
    return _stack->currentWidget() == _noCamera;
}

void QrScannerScreen::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    if (!_started) {
        _started = true;
        _source->start();
        // Called directly so that the page matches the source even if start() emits no
        // stateChanged.
        _refresh();
    }
}

void QrScannerScreen::changeEvent(QEvent* event) {
    Page::changeEvent(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::LanguageChange ||
        event->type() == QEvent::PaletteChange) {
        _applyTexts();
    }
}

void QrScannerScreen::_applyTexts() {
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t) {
        // Not in a window yet: the first showing applies the texts.
        return;
    }
    setTitle(t->scanQr());
    _torch->setLabel(t->scanTorch());
    _switch->setLabel(t->scanSwitchCamera());
    _preview->setHint(t->scanQrHint());
    _preview->setAccessibleName(t->scanQr());
    _noCamera->setIcon(Icon(u"videocam_off"_s, IconStyle::filled)
                           .icon(TavrikTheme::of(this).colors.onSurfaceVariant),
                       56);
    _noCamera->setTitle(t->scanNoCameraTitle());
    _noCamera->setText(t->scanNoCameraBody());
    _noCamera->setButton({}, {});
    _refresh();
}

void QrScannerScreen::_refresh() {
    const bool available = _source->isAvailable();
    _stack->setCurrentWidget(available ? static_cast<QWidget*>(_preview) : _noCamera);
    _torch->setVisible(available && _source->hasTorch());
    _torch->setIcon(Icon(_source->torchOn() ? u"flash_on"_s : u"flash_off"_s, IconStyle::filled));
    _switch->setVisible(available && _source->canSwitchCamera());
}

void QrScannerScreen::_onFrame(const QImage& image) {
    _preview->setImage(image);
    // Frames that come during a decode are shown but not queued. With one every 33 ms and a decode
    // of 100 ms, frame 0 is decoded, 1 to 3 are only shown and 4 is decoded next.
    if (_done || _decoding) {
        return;
    }
    _decoding = true;
    fireAndForget(_decode(image), u"QrScannerScreen.decode"_s);
}

// The image is taken by value so that it lives in the coroutine across the await; a reference to
// the signal's argument could dangle by then.
QCoro::Task<> QrScannerScreen::_decode(QImage image) {
    QPointer self(this);
    const QStringList codes = co_await QtConcurrent::run(&decodeQrCodes, image);
    if (!self) {
        co_return;
    }
    _decoding = false;
    ++_decodedFrames;
    _onCodes(codes);
}

void QrScannerScreen::_onCodes(const QStringList& codes) {
    if (_done) {
        return;
    }
    // A picture can hold several codes; empty and unsuited ones are passed over, and if none is
    // accepted the page goes on with a later frame.
    for (const QString& code : codes) {
        if (code.isEmpty()) {
            continue;
        }
        if (const std::optional<QString> accepted = qrScanResult(_mode, code)) {
            // Set before stop() and pop(), so that a frame or a decode arriving during them cannot
            // deliver a second result.
            _done = true;
            _source->stop();
            pop(*accepted);
            return;
        }
    }
}
