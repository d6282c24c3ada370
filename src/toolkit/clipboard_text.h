#pragma once

#include <QClipboard>
#include <QObject>

// What the client puts on the clipboard leaves without the word joiners that keep Chinese words
// whole on a wrapped line: a copy button, a selection copied from a label with Ctrl+C, and on X11
// the selection itself. Another program breaks its own lines, and a
// joiner pasted into a search box or a message is an invisible character that makes an exact
// search fail. Only the client's own clipboard content is touched, never another program's. One
// watcher for the whole application, installed once.
class ClipboardText : public QObject {
    Q_OBJECT

public:
    static void install();

private:
    explicit ClipboardText(QClipboard* clipboard);
    void _changed(QClipboard::Mode mode);

    QClipboard* const _clipboard;
};
