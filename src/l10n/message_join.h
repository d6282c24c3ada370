#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <initializer_list>

// One piece of a message: a constant text or a text argument (viewed, inserted unchanged), or an
// integer argument written as ASCII digits with a leading minus and no grouping. Locale-aware
// number formatting would give Persian digits and group separators, which the messages never
// show.
class MessagePiece {
public:
    MessagePiece(QStringView text)
        : _text(text) {}
    explicit MessagePiece(qint64 number);

    QStringView view() const { return _isNumber ? QStringView(_digits.data(), _length) : _text; }

private:
    QStringView _text;
    // The digits live in the piece itself and the view is taken on demand, so copying a piece
    // never leaves a view into another piece's storage.
    std::array<char16_t, 20> _digits{};
    qsizetype _length = 0;
    bool _isNumber = false;
};

// The pieces joined into one text with a single allocation. Arguments are never scanned for
// placeholders, so a "%1" or "{x}" inside an inserted text stays as it is.
QString joinMessage(std::initializer_list<MessagePiece> pieces);

// A number and its unit, or any other run of Latin data, kept as one left-to-right piece wherever
// it stands (between U+2066 and U+2069). In a right-to-left paragraph the bidirectional algorithm
// would otherwise set a Latin unit before its number ("ms 52") while a label of the same figure on
// its own reads "52 ms". The marks draw nothing, and a left-to-right paragraph reads the same.
QString leftToRightRun(QStringView text);
