#pragma once

#include <QString>
#include <QUrl>

#include <stdexcept>

// Credentials and tokens never travel in the clear: control-plane requests go over https, and
// plain http only to this computer itself (tests and local development).
bool allowsControlPlaneRequests(const QUrl& url);

// A request refused before anything was sent, because its address is plain http to another host.
class InsecureUrlError : public std::runtime_error {
public:
    explicit InsecureUrlError(const QString& url);

    QString url() const { return _url; }
    // The code the sign-in operations report: "insecure_server_url".
    static QString code();

private:
    QString _url;
};
