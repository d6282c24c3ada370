#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

// A named channel between the client and the host runner that owns the window. The runner's calls
// arrive through `deliver`; the client's own calls to the runner leave through `invokeMethod` and
// reach whoever serves the runner side (`hostCallRequested`).
struct MethodCall {
    QString method;
    QVariant arguments;
};

class MethodChannel : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<QVariant(const MethodCall& call)>;

    explicit MethodChannel(QString name, QObject* parent = nullptr);

    QString name() const { return _name; }

    void setMethodCallHandler(Handler handler);

    // A call from the runner. Answers the handler's value; an invalid QVariant is an empty success.
    // With no handler installed the call is not served and the answer is invalid as well.
    QVariant deliver(const MethodCall& call);

    // A call from the client to the runner.
    void invokeMethod(const QString& method, const QVariant& arguments = {});

    // The process's two channels with the runner.
    static MethodChannel& system(); // "com.tavrik.tunnel/system"
    static MethodChannel& window(); // "com.tavrik/window"

signals:
    void hostCallRequested(const MethodCall& call);

private:
    QString _name;
    Handler _handler;
};

Q_DECLARE_METATYPE(MethodCall)
