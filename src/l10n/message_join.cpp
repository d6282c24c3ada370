/*
 * Builds messages in two passes over the pieces, first adding up their lengths and then copying
 * into a text of exactly that size.
 */
#include "l10n/message_join.h"

#include <algorithm>

MessagePiece::MessagePiece(qint64 number)
    : _isNumber(true) {
    // The magnitude as unsigned, so the most negative value has no overflow.
    quint64 magnitude =
        number < 0 ? 0 - static_cast<quint64>(number) : static_cast<quint64>(number);
    // Digits come out last first and are reversed below. Twenty places fit the longest case, a
    // minus and 19 digits; the do-while still writes "0" for zero.
    std::array<char16_t, 20> reversed{};
    qsizetype count = 0;
    do {
        reversed[count++] = static_cast<char16_t>(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (number < 0) {
        _digits[_length++] = u'-';
    }
    while (count > 0) {
        _digits[_length++] = reversed[--count];
    }
}

QString joinMessage(std::initializer_list<MessagePiece> pieces) {
    qsizetype length = 0;
    for (const MessagePiece& piece : pieces) {
        length += piece.view().size();
    }
    QString text(length, Qt::Uninitialized);
    QChar* out = text.data();
    for (const MessagePiece& piece : pieces) {
        const QStringView view = piece.view();
        std::copy(view.begin(), view.end(), out);
        out += view.size();
    }
    return text;
}

QString leftToRightRun(QStringView text) {
    return joinMessage({QStringView(u"\u2066"), text, QStringView(u"\u2069")});
}
