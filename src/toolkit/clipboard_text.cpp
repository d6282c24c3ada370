#include "toolkit/clipboard_text.h"

#include "l10n/word_wrap.h"

#include <QGuiApplication>
#include <QMimeData>

using namespace Qt::StringLiterals;

namespace {

// The offscreen and minimal platforms keep the clipboard inside the process and name no owner:
// whatever they hold, the client put there.
bool clipboardInProcess() {
    const QString platform = QGuiApplication::platformName();
    return platform == u"offscreen"_s || platform == u"minimal"_s;
}

} // namespace

void ClipboardText::install() {
    static const bool installed = [] {
        new ClipboardText(QGuiApplication::clipboard());
        return true;
    }();
    Q_UNUSED(installed);
}

ClipboardText::ClipboardText(QClipboard* clipboard)
    : QObject(clipboard)
    , _clipboard(clipboard) {
    connect(clipboard, &QClipboard::changed, this, &ClipboardText::_changed);
}

void ClipboardText::_changed(QClipboard::Mode mode) {
    const bool own = clipboardInProcess() ||
                     (mode == QClipboard::Clipboard && _clipboard->ownsClipboard()) ||
                     (mode == QClipboard::Selection && _clipboard->ownsSelection());
    if (!own) {
        return;
    }
    const QMimeData* data = _clipboard->mimeData(mode);
    if (!data || !data->hasText()) {
        return;
    }
    const QString text = data->text();
    const QString plain = withoutWordJoiners(text);
    // The text again, alone: a label's selection also offers HTML and document forms of the same
    // characters. Setting it changes the clipboard once more, and then nothing is left to take.
    if (plain != text) {
        _clipboard->setText(plain, mode);
    }
}
