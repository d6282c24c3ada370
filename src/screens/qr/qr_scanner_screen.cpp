/*
 * Turns the pictures of a frame source into at most one accepted code. Each picture goes to the
 * preview; if no decode is running, _decode also reads it on a worker thread and hands the texts
 * to _onCodes, which closes the page with the first one its mode accepts. Two flags steer this:
 * _decoding holds back further decodes while one runs, and _done ends scanning for good. _refresh
 * chooses between the preview and the no-camera view from what the source reports.
 */
#include "screens/qr/qr_scanner_screen.h"

#include "core/async/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "screens/qr/camera_frame_source.h"
#include "screens/qr/scanner_preview.h"
#include "theme/tavrik_theme.h"
#include "toolkit/bindings.h"
#include "toolkit/icon.h"
#include "toolkit/icon_button.h"
#include "toolkit/status_view.h"
#include "util/qr_image_decoder.h"

#include <QPointer>
#include <QStackedWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

using namespace Qt::StringLiterals;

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

    // Connected before showEvent starts the source, so its first picture and first change of state
    // are not missed.
    connect(_source.get(), &QrFrameSource::frame, this, &QrScannerScreen::_onFrame);
    connect(_source.get(), &QrFrameSource::stateChanged, this, &QrScannerScreen::_refresh);
    bindTexts(this, [this](const AppLocalizations& t) { _applyTexts(t); });
    bindTheme(this, [this](const TavrikTheme& theme) {
        _noCamera->setIcon(
            Icon(u"videocam_off"_s, IconStyle::filled).icon(theme.colors.onSurfaceVariant), 56);
    });
}

// After an accepted code this is the second stop, and a page that was never shown stops a source
// it never started, so a source has to accept both.
QrScannerScreen::~QrScannerScreen() {
    // Releases the camera with the page; a decode still running finds the page gone.
    _source->stop();
}

bool QrScannerScreen::showsNoCamera() const {
    return _stack->currentWidget() == _noCamera;
}

void QrScannerScreen::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    // The source starts with the first show only. Hiding the page does not stop it, so a later
    // show has nothing to restart.
    if (!_started) {
        _started = true;
        _source->start();
        _refresh();
    }
}

void QrScannerScreen::_applyTexts(const AppLocalizations& t) {
    setTitle(t.scanQr());
    _torch->setLabel(t.scanTorch());
    _switch->setLabel(t.scanSwitchCamera());
    _preview->setHint(t.scanQrHint());
    _preview->setAccessibleName(t.scanQr());
    _noCamera->setTitle(t.scanNoCameraTitle());
    _noCamera->setText(t.scanNoCameraBody());
    _noCamera->setButton({}, {});
    _refresh();
}

// Reads everything afresh from the source, so it can be called at any time. The torch and switch
// buttons go away together with the preview.
void QrScannerScreen::_refresh() {
    const bool available = _source->isAvailable();
    // The two views are different classes, so the conditional needs one of them cast to their
    // common base.
    _stack->setCurrentWidget(available ? static_cast<QWidget*>(_preview) : _noCamera);
    _torch->setVisible(available && _source->hasTorch());
    _torch->setIcon(Icon(_source->torchOn() ? u"flash_on"_s : u"flash_off"_s, IconStyle::filled));
    _switch->setVisible(available && _source->canSwitchCamera());
}

void QrScannerScreen::_onFrame(const QImage& image) {
    _preview->setImage(image);
    if (_done || _decoding) {
        return;
    }
    // Set before the coroutine is started, so a picture that arrives while it waits is only shown.
    _decoding = true;
    fireAndForget(_decode(image), u"QrScannerScreen.decode"_s);
}

// The image is taken by value: a reference to the signal's argument could dangle once the
// coroutine is suspended.
QCoro::Task<> QrScannerScreen::_decode(QImage image) {
    QPointer self(this);
    // Only decodeQrCodes runs on the thread pool. The coroutine resumes on the page's own thread,
    // so the flags need no lock.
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
    for (const QString& code : codes) {
        if (code.isEmpty()) {
            continue;
        }
        if (const std::optional<QString> accepted = qrScanResult(_mode, code)) {
            // Set before the source is stopped and the page popped, so a report that arrives
            // during either call is turned away above.
            _done = true;
            _source->stop();
            pop(*accepted);
            return;
        }
    }
}
