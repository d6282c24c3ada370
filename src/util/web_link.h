#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// A link the control plane handed over (an announcement's call to action, an update's download
// page), as the browser may be given it: an absolute http or https address with a host. None for
// any other text, so a server can never make the client open a file, a script or another
// program's scheme.
std::optional<QUrl> webLinkFromServer(const QString& text);
