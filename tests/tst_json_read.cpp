/*
 * Checks the json_read functions from both ends: parsing text and reading typed members out of it,
 * then writing documents back to text. Documents are small literals built inside each test, and
 * results are compared with fixed values or, for the writer, with what nlohmann's own dump gives.
 * A slot ending in _data fills a table, and Qt Test then runs the slot of the same name once per
 * row, handing it the columns through QFETCH. Failures are told apart by exception type:
 * FormatError for text that cannot be taken, TypeError for a value of the wrong kind.
 */
#include "core/json_read.h"

#include <QTest>

using json_read::FormatError;
using json_read::Json;
using json_read::TypeError;

class JsonReadTest : public QObject {
    Q_OBJECT

private slots:
    // The value column is compared only where isInteger is true; the zero in the other rows is a
    // filler.
    void integersAndRealsStayApart_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("isInteger");
        QTest::addColumn<qint64>("value");
        QTest::addRow("integer") << QByteArray(R"({"n":2})") << true << qint64(2);
        QTest::addRow("negative") << QByteArray(R"({"n":-7})") << true << qint64(-7);
        // The spelling decides, not the value: 2.0 is parsed as a floating-point number, so the
        // integer read must throw although nothing would be lost in converting it.
        QTest::addRow("2.0 is a real") << QByteArray(R"({"n":2.0})") << false << qint64(0);
        QTest::addRow("exponent is a real") << QByteArray(R"({"n":1e3})") << false << qint64(0);
        QTest::addRow("int64 max")
            << QByteArray(R"({"n":9223372036854775807})") << true << qint64(9223372036854775807LL);
        // One more than the row above. The library can still hold it as an unsigned integer, but a
        // plain cast to qint64 would turn it into -9223372036854775808, so the read has to throw.
        QTest::addRow("past int64")
            << QByteArray(R"({"n":9223372036854775808})") << false << qint64(0);
        QTest::addRow("text digits") << QByteArray(R"({"n":"2"})") << false << qint64(0);
    }
    void integersAndRealsStayApart() {
        QFETCH(QByteArray, document);
        QFETCH(bool, isInteger);
        QFETCH(qint64, value);
        const Json json = json_read::parse(document);
        if (isInteger) {
            QCOMPARE(json_read::integer(json, "n"), value);
        } else {
            QVERIFY_THROWS_EXCEPTION(TypeError, json_read::integer(json, "n"));
        }
    }

    void missingAndNullTakeDefaults() {
        const Json json = json_read::parse(QByteArray(R"({"a":null})"));
        // One key holds null and the other does not exist; every reader has to treat the two
        // alike.
        for (const char* key : {"a", "absent"}) {
            QCOMPARE(json_read::string(json, key, QStringLiteral("d")), QStringLiteral("d"));
            QCOMPARE(json_read::integer(json, key, 5), 5);
            QCOMPARE(json_read::number(json, key, 1.5), 1.5);
            QCOMPARE(json_read::boolean(json, key, true), true);
            QCOMPARE(json_read::optString(json, key), std::nullopt);
            QVERIFY(!json_read::optObject(json, key));
            QVERIFY(json_read::stringList(json, key).isEmpty());
            // A required read has no default to fall back on, so null fails just as a missing key
            // does.
            QVERIFY_THROWS_EXCEPTION(TypeError, json_read::requireString(json, key));
        }
    }

    // The table has no column for the reader: the test picks it by the row's name. A renamed or
    // new row falls through to the last branch and is read with stringList.
    void wrongTypesFailTheRead_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addRow("string as bool") << QByteArray(R"({"v":"true"})");
        QTest::addRow("number as string") << QByteArray(R"({"v":1})");
        QTest::addRow("object as list") << QByteArray(R"({"v":{}})");
        // The first element is a proper string, so this shows that one bad element fails the whole
        // list instead of being dropped from it.
        QTest::addRow("list with a number") << QByteArray(R"({"v":["a",1]})");
    }
    void wrongTypesFailTheRead() {
        QFETCH(QByteArray, document);
        const Json json = json_read::parse(document);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        if (tag == QLatin1String("string as bool")) {
            QVERIFY_THROWS_EXCEPTION(TypeError, json_read::boolean(json, "v"));
        } else if (tag == QLatin1String("number as string")) {
            QVERIFY_THROWS_EXCEPTION(TypeError, json_read::string(json, "v"));
        } else if (tag == QLatin1String("object as list")) {
            QVERIFY_THROWS_EXCEPTION(TypeError, json_read::optArray(json, "v"));
        } else {
            QVERIFY_THROWS_EXCEPTION(TypeError, json_read::stringList(json, "v"));
        }
    }

    // Both texts parse, since a document may be an array or a lone number; it is the member or
    // object read that fails.
    void membersOfANonObjectFail() {
        QVERIFY_THROWS_EXCEPTION(TypeError,
                                 json_read::string(json_read::parse(QByteArray("[]")), "a"));
        QVERIFY_THROWS_EXCEPTION(TypeError,
                                 json_read::requireObject(json_read::parse(QByteArray("3"))));
    }

    void truncatesNumbersWhenAsked_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<qint64>("expected");
        QTest::addRow("2.7") << QByteArray(R"({"n":2.7})") << qint64(2);
        // Truncation goes toward zero: -2.7 gives -2, where rounding down would give -3.
        QTest::addRow("-2.7") << QByteArray(R"({"n":-2.7})") << qint64(-2);
        QTest::addRow("integer") << QByteArray(R"({"n":3})") << qint64(3);
        // Far outside qint64, where a plain C++ cast is undefined; the result is held at the
        // largest value instead.
        QTest::addRow("huge") << QByteArray(R"({"n":1e300})") << qint64(9223372036854775807LL);
    }
    void truncatesNumbersWhenAsked() {
        QFETCH(QByteArray, document);
        QFETCH(qint64, expected);
        QCOMPARE(json_read::truncatedInteger(json_read::parse(document), "n"), expected);
    }

    // The message says where the text broke and why, and quotes none of it: the text may be a
    // stored tunnel key or an answer's token, and the message goes to the log.
    void malformedTextIsAFormatError_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("secret");
        // Planted inside the malformed texts, so a message that quoted its input would contain it.
        const QString key = QStringLiteral("k3y-9");
        QTest::addRow("not json") << QByteArray("<html>k3y-9")
                                  << QStringLiteral("at line 1, column 1: syntax error") << key;
        QTest::addRow("truncated after a member")
            << QByteArray("{\"a\":\"k3y-9\",") << QStringLiteral("unexpected end of input") << key;
        // The column number is left out of the expected reason, so this row does not depend on
        // where exactly the parser stops.
        QTest::addRow("cut short in a text")
            << QByteArray("{\"a\":\"k3y-9") << QStringLiteral("at line 1, column") << key;
        QTest::addRow("empty") << QByteArray() << QStringLiteral("unexpected end of input") << key;
        // C3 opens a two-byte sequence, but 28 is an opening parenthesis and not a continuation
        // byte.
        QTest::addRow("bad utf-8 in a string")
            << QByteArray("{\"a\":\"k3y-9\xC3\x28\"}") << QStringLiteral("ill-formed UTF-8") << key;
        QTest::addRow("control character in a string")
            << QByteArray("{\"a\":\"k3y-9\x01\"}") << QStringLiteral("must be escaped") << key;
        QTest::addRow("bad escape")
            << QByteArray("{\"a\":\"k3y-9\\q\"}") << QStringLiteral("after backslash") << key;
        // Here the digits of the number themselves play the secret: the message may name the
        // overflow but not the number.
        QTest::addRow("number out of range")
            << QByteArray("[1e99999]") << QStringLiteral("number overflow")
            << QStringLiteral("99999");
    }
    void malformedTextIsAFormatError() {
        QFETCH(QByteArray, text);
        QFETCH(QString, reason);
        QFETCH(QString, secret);
        // Both parsers must give a message with the same reason and without the secret.
        for (const bool ordered : {false, true}) {
            QString message;
            try {
                if (ordered) {
                    json_read::parseOrdered(text);
                } else {
                    json_read::parse(text);
                }
                // Reached only when the parser accepted the text.
                QFAIL("no FormatError");
            } catch (const FormatError& e) {
                message = QString::fromUtf8(e.what());
            }
            QVERIFY2(message.contains(reason), qPrintable(message));
            QVERIFY2(!message.contains(secret), qPrintable(message));
        }
    }

    // Copying or writing a document nested a million levels deep overflows the stack.
    void nestingIsBounded() {
        // A depth of 2 gives [[]], so the depth is the count of brackets open at once, the
        // outermost included.
        const auto nested = [](std::size_t depth, const QByteArray& inner = {}) {
            return QByteArray(qsizetype(depth), '[') + inner + QByteArray(qsizetype(depth), ']');
        };
        const QByteArray deepest = nested(json_read::kMaxNesting);
        const Json kept = json_read::parse(deepest);
        // The explicit copy is there so that copying and writing are both tried at the deepest
        // nesting allowed.
        QCOMPARE(QByteArray::fromStdString(Json(kept).dump()), deepest);
        QVERIFY(json_read::parseOrdered(deepest).is_array());
        // Brackets inside strings, escaped quotes included, are text.
        const QByteArray inString = nested(json_read::kMaxNesting - 1, "[\"\\\"[[{{\", \"]\"]");
        // The outer brackets number one less than the limit and the inner array adds the last one.
        // Counting any bracket inside the strings would push the text over the limit and fail it.
        QVERIFY(json_read::parse(inString).is_array());

        // The third text holds exactly the allowed number of arrays inside one object, so objects
        // and arrays must count toward the same limit.
        for (const QByteArray& tooDeep :
             {nested(json_read::kMaxNesting + 1), nested(1'000'000),
              QByteArray(R"({"a":)") + nested(json_read::kMaxNesting) + "}"}) {
            QVERIFY_THROWS_EXCEPTION(FormatError, json_read::parse(tooDeep));
            QVERIFY_THROWS_EXCEPTION(FormatError, json_read::parseOrdered(tooDeep));
        }
    }

    void decodesUtf8Strictly() {
        QCOMPARE(json_read::decodeUtf8(QByteArray("ok \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85")),
                 QStringLiteral("ok سلام"));
        QVERIFY_THROWS_EXCEPTION(FormatError, json_read::decodeUtf8(QByteArray("\xC3\x28")));
        // These bytes would decode to U+D800, a surrogate, which UTF-8 does not allow.
        QVERIFY_THROWS_EXCEPTION(FormatError, json_read::decodeUtf8(QByteArray("\xED\xA0\x80")));
        // E2 announces three bytes and only two are there, so a sequence cut off by the end of
        // input fails too.
        QVERIFY_THROWS_EXCEPTION(FormatError, json_read::decodeUtf8(QByteArray("a\xE2\x82")));
    }

    // Qt's QString::fromUtf8 drops a leading EF BB BF. The second member is nothing but that mark,
    // so a reader that dropped it would return an empty string.
    void textsKeepALeadingByteOrderMark() {
        const Json json =
            json_read::parse(QByteArray("{\"a\":\"\xef\xbb\xbfx\",\"b\":\"\xef\xbb\xbf\"}"));
        QCOMPARE(json_read::string(json, "a"), QStringLiteral("\ufeffx"));
        QCOMPARE(json_read::requireString(json, "b"), QStringLiteral("\ufeff"));
    }

    void writerKeepsMemberOrder() {
        nlohmann::ordered_json doc;
        doc["server"] = "h:1";
        // Set as a double and expected back as 2.0, not 2: without the fraction it would be read
        // again as an integer.
        doc["alpha"] = 2.0;
        doc["count"] = 2;
        doc["name"] = "тест";
        QCOMPARE(json_read::toText(doc),
                 QByteArray("{\"server\":\"h:1\",\"alpha\":2.0,\"count\":2,\"name\":\"тест\"}"));
    }

    // Stored files and wire bodies written before stay byte for byte the same.
    void writerWritesWhatTheLibraryWrites_data() {
        // A row need not be spelled the way the writer spells it, because the test compares
        // against dump() of the parsed text and not against the row.
        QTest::addColumn<QByteArray>("text");
        QTest::addRow("every escape")
            << QByteArray("[\"\\\" \\\\ / \\b \\t \\n \\f \\r \\u0001 \\u001f \\u007f\"]");
        QTest::addRow("UTF-8 of every length, up to the last code point")
            << QByteArray("[\"\xc3\xa9 \xd1\x82 \xe2\x82\xac \xef\xbb\xbf \xef\xbf\xbf "
                          "\xf0\x9d\x84\x9e \xf4\x8f\xbf\xbf\"]");
        // Includes the smallest signed and the largest unsigned 64-bit integers, and a negative
        // zero whose sign has to survive.
        QTest::addRow("numbers") << QByteArray(
            "[0,-1,-9223372036854775808,18446744073709551615,2.0,-0.0,0.1,1e300]");
        // The keys are deliberately out of alphabetical order, so the ordered and the sorted
        // document give different texts.
        QTest::addRow("nesting and empty containers")
            << QByteArray(R"({"z":[],"a":{},"m":[null,true,false,{"k":[1,[2,{}]]}],"":""})");
        QTest::addRow("empty object") << QByteArray("{}");
        QTest::addRow("a lone string") << QByteArray(R"("x")");
    }
    void writerWritesWhatTheLibraryWrites() {
        QFETCH(QByteArray, text);
        const nlohmann::ordered_json ordered = json_read::parseOrdered(text);
        QCOMPARE(json_read::toText(ordered), QByteArray::fromStdString(ordered.dump()));
        const Json sorted = json_read::parse(text);
        // Starts non-empty to show that appendText adds to the buffer and does not clear it.
        QByteArray appended("prefix ");
        json_read::appendText(sorted, appended);
        QCOMPARE(appended, "prefix " + QByteArray::fromStdString(sorted.dump()));
    }

    void textsThatAreNotUtf8FailAsTheLibraryFails_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addRow("stray continuation byte") << QByteArray("ok \x80");
        QTest::addRow("invalid lead byte") << QByteArray("\xff");
        QTest::addRow("overlong slash") << QByteArray("\xc0\xaf");
        // Decodes to U+07FF, which fits in two bytes, so the three-byte form is not allowed.
        QTest::addRow("overlong three bytes") << QByteArray("\xe0\x9f\xbf");
        QTest::addRow("surrogate") << QByteArray("\xed\xa0\x80");
        // Decodes to U+110000, one past the last code point, U+10FFFF.
        QTest::addRow("past the last code point") << QByteArray("\xf4\x90\x80\x80");
        QTest::addRow("cut short") << QByteArray("a\xe2\x82");
    }
    void textsThatAreNotUtf8FailAsTheLibraryFails() {
        QFETCH(QByteArray, bytes);
        const nlohmann::ordered_json doc = {{"key", bytes.toStdString()}};
        std::string expected;
        try {
            (void)doc.dump();
        } catch (const nlohmann::ordered_json::type_error& e) {
            expected = e.what();
        }
        // Makes sure the library did refuse the bytes; without a message from it there would be
        // nothing to compare with.
        QVERIFY(!expected.empty());
        try {
            json_read::toText(doc);
            QFAIL("written");
        } catch (const nlohmann::ordered_json::type_error& e) {
            // The whole message must match, not just the exception type.
            QCOMPARE(std::string(e.what()), expected);
        }
    }
};

QTEST_GUILESS_MAIN(JsonReadTest)
#include "tst_json_read.moc"
