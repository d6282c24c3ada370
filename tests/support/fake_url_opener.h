#pragma once

#include "platform/url_opener.h"

#include <QList>

// Records what it is asked to open; applies the same scheme table as the real opener, and fails
// the hand-over when told to.
class FakeUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl& url) override;

    // Every link asked for, refused ones included, in order.
    QList<QUrl> requested;
    // The links that were handed over.
    QList<QUrl> opened;
    // The system's answer for allowed links.
    bool systemFails = false;
};
