#include "checks/reader_checks.h"

#include "core/json_read.h"
#include "services/account/config_event_stream.h"
#include "services/http/transport_error.h"
#include "services/http/user_agent_client.h"

#include <QCoreApplication>
#include <QEvent>
#include <QNetworkReply>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace reader_checks {

namespace {

// An answer whose head has arrived with status 200 and whose body the check hands over chunk by
// chunk, the way a socket would.
class ScriptedReply final : public QNetworkReply {
public:
    ScriptedReply() {
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, 200);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    void deliver(QByteArrayView bytes) {
        _pending.append(bytes);
        emit readyRead();
    }
    void end(bool broken) {
        if (broken) {
            setError(QNetworkReply::RemoteHostClosedError, QStringLiteral("connection closed"));
        }
        setFinished(true);
        emit finished();
    }

    void abort() override { _pending.clear(); }
    qint64 bytesAvailable() const override { return _pending.size(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 count = std::min<qint64>(maxSize, _pending.size());
        std::memcpy(data, _pending.constData(), size_t(count));
        _pending.remove(0, count);
        return count;
    }

private:
    QByteArray _pending;
};

class ScriptedClient final : public HttpClient {
public:
    explicit ScriptedClient(ScriptedReply* reply)
        : _reply(reply) {}
    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        // The stream reads the body as it arrives, so the limits of readAll never apply.
        co_return HttpResponse(_reply, request.url, UserAgentClient::kDefaultBodyPace);
    }

private:
    ScriptedReply* _reply;
};

enum class End { none, finished, formatError, transportError, otherError };

struct Outcome {
    QStringList events;
    End end = End::none;
    bool operator==(const Outcome&) const = default;
};

End endOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const json_read::FormatError&) {
        return End::formatError;
    } catch (const TransportError&) {
        return End::transportError;
    } catch (...) {
        return End::otherError;
    }
}

// The body and how it arrives: the input's last byte says how many of the bytes before it are
// chunk sizes (low three bits, each size one more than its byte, used in turn) and whether the
// connection breaks at the end (high bit). An empty input is an empty body that ends normally.
struct Script {
    QByteArrayView body;
    QList<QByteArrayView> chunks;
    bool broken = false;
};

Script scriptOf(QByteArrayView input) {
    Script script;
    if (input.isEmpty()) {
        return script;
    }
    const auto control = static_cast<unsigned char>(input.back());
    QByteArrayView rest = input.chopped(1);
    script.broken = control & 0x80;
    const qsizetype sizeCount = std::min<qsizetype>(control & 0x07, rest.size());
    const QByteArrayView sizes = rest.last(sizeCount);
    script.body = rest.chopped(sizeCount);
    for (qsizetype at = 0, turn = 0; at < script.body.size(); ++turn) {
        const qsizetype size = sizes.isEmpty()
                                   ? script.body.size()
                                   : 1 + static_cast<unsigned char>(sizes[turn % sizes.size()]);
        const qsizetype length = std::min(size, script.body.size() - at);
        script.chunks.append(script.body.sliced(at, length));
        at += length;
    }
    return script;
}

// Where the body stops being UTF-8: the first byte of the first ill-formed sequence, or of a
// sequence that the body ends before it is finished.
struct Breach {
    qsizetype at;
    bool unfinished;
};

std::optional<Breach> firstBreach(QByteArrayView bytes) {
    const auto byteAt = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    for (qsizetype i = 0; i < bytes.size();) {
        const unsigned char lead = byteAt(i);
        qsizetype length = 1;
        unsigned char low = 0x80, high = 0xBF;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return Breach{i, false};
        }
        for (qsizetype k = 1; k < length; ++k) {
            if (i + k >= bytes.size()) {
                return Breach{i, true};
            }
            const unsigned char c = byteAt(i + k);
            if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) {
                return Breach{i, false};
            }
        }
        i += length;
    }
    return std::nullopt;
}

// Where the stream's takes of the body end: each take reads what has arrived, at most a slice,
// and the names of the lines a take ends go out once each, in the order they first came.
QList<qsizetype> takesOf(const Script& script) {
    QList<qsizetype> ends;
    qsizetype read = 0;
    qsizetype arrived = 0;
    for (const QByteArrayView chunk : script.chunks) {
        arrived += chunk.size();
        read = std::min(read + qsizetype(ConfigEventStream::kReadSliceBytes), arrived);
        ends.append(read);
    }
    if (read < arrived) {
        ends.append(arrived);
    }
    return ends;
}

// The events of the first `length` bytes: the lines that a break ends within them, and the rest as
// a last line when `withTail`, each name once within the take that ends its line (`takes`, the
// ends of the takes in order; the last line is a take of its own). Each line is cut to the limit
// without splitting a surrogate pair.
QStringList eventsOf(QByteArrayView body, qsizetype length, bool withTail,
                     const QList<qsizetype>& takes) {
    QStringList events;
    QStringList take;
    const auto endTake = [&] {
        events.append(take);
        take.clear();
    };
    const auto deliver = [&](QByteArrayView line, bool first) {
        if (first && line.startsWith("\xef\xbb\xbf")) {
            line = line.sliced(3);
        }
        QString text = json_read::textOf(std::string_view(line.data(), size_t(line.size())));
        if (text.size() > EventStreamLines::kMaxLineLength) {
            text.truncate(EventStreamLines::kMaxLineLength);
            if (text.back().isHighSurrogate()) {
                text.chop(1);
            }
        }
        if (text.startsWith(QLatin1String("event:"))) {
            QString name = text.mid(6).trimmed();
            if (!take.contains(name)) {
                take.append(std::move(name));
            }
        }
    };
    qsizetype start = 0;
    bool first = true;
    auto takeEnd = takes.cbegin();
    for (qsizetype i = 0; i < length; ++i) {
        while (takeEnd != takes.cend() && *takeEnd <= i) {
            endTake();
            ++takeEnd;
        }
        if (body[i] == '\n' || body[i] == '\r') {
            deliver(body.sliced(start, i - start), first);
            first = false;
            if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    endTake();
    if (withTail && start < length) {
        deliver(body.sliced(start, length - start), first);
        endTake();
    }
    return events;
}

// Every outcome the rules allow. Where a malformed sequence is noticed depends on the decoder (at
// its first byte, or only once the bytes after it arrive), so each chunk that holds part of it
// may be the one that fails, and one that runs to the end may fail only at the end. A character
// that is merely unfinished fails only at the end, wherever the chunks split it.
QList<Outcome> allowedOutcomes(const Script& script) {
    const QByteArrayView body = script.body;
    const QList<qsizetype> takes = takesOf(script);
    const auto breach = firstBreach(body);
    const auto atTheEnd = [&](End valid) -> Outcome {
        const bool whole = valid == End::finished && !script.broken;
        return {eventsOf(body, body.size(), whole, takes),
                script.broken ? End::transportError : valid};
    };
    if (!breach) {
        return {atTheEnd(End::finished)};
    }
    QList<Outcome> allowed;
    if (breach->unfinished || breach->at + 3 >= body.size()) {
        allowed.append(atTheEnd(End::formatError));
    }
    if (breach->unfinished) {
        return allowed;
    }
    const qsizetype last = std::min(breach->at + 3, body.size() - 1);
    qsizetype chunkStart = 0;
    for (const QByteArrayView chunk : script.chunks) {
        const qsizetype chunkEnd = chunkStart + chunk.size();
        if (chunkEnd > breach->at && chunkStart <= last) {
            // Lines end at a break before the failing chunk.
            allowed.append({eventsOf(body, chunkStart, false, takes), End::formatError});
        }
        chunkStart = chunkEnd;
    }
    return allowed;
}

QString shownOutcome(const Outcome& outcome) {
    static const char* names[] = {"nothing", "finished", "FormatError", "TransportError",
                                  "another error"};
    return QStringLiteral("%1 event(s) [%2], then %3")
        .arg(outcome.events.size())
        .arg(outcome.events.join(QStringLiteral(" | ")).left(200))
        .arg(QLatin1String(names[static_cast<int>(outcome.end)]));
}

} // namespace

void eventStream(QByteArrayView input) {
    const Script script = scriptOf(input);
    QPointer<ScriptedReply> reply = new ScriptedReply;
    Outcome outcome;
    bool afterEnd = false;
    {
        HttpRequest request;
        request.url = QStringLiteral("https://control.invalid/api/v1/me/config/stream");
        ConfigEventStream stream(std::make_shared<ScriptedClient>(reply.data()), request);
        QObject receiver;
        QObject::connect(&stream, &ConfigEventStream::eventReceived, &receiver,
                         [&](const QString& name) {
                             afterEnd |= outcome.end != End::none;
                             outcome.events.append(name);
                         });
        QObject::connect(&stream, &ConfigEventStream::failed, &receiver,
                         [&](std::exception_ptr error) {
                             afterEnd |= outcome.end != End::none;
                             outcome.end = endOf(error);
                         });
        QObject::connect(&stream, &ConfigEventStream::finished, &receiver, [&] {
            afterEnd |= outcome.end != End::none;
            outcome.end = End::finished;
        });
        stream.listen();
        for (const QByteArrayView chunk : script.chunks) {
            if (!reply || outcome.end != End::none) {
                break;
            }
            reply->deliver(chunk);
        }
        if (reply && outcome.end == End::none) {
            reply->end(script.broken);
        }
    }
    // The stream hands its reply to deleteLater; nothing may outlive the input.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    require(!reply, "the stream releases its reply");
    require(!afterEnd, "nothing is delivered after the stream ended");
    require(outcome.end != End::none, "the stream ends with the body");

    const QList<Outcome> allowed = allowedOutcomes(script);
    if (!allowed.contains(outcome)) {
        std::string message =
            "event stream gave " + shownOutcome(outcome).toStdString() + "; the rules allow:";
        for (const Outcome& one : allowed) {
            message += " {" + shownOutcome(one).toStdString() + "}";
        }
        violated(message);
    }
}

} // namespace reader_checks
