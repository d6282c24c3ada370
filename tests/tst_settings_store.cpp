#include "core/client_log.h"
#include "platform/settings_store.h"
#include "support/log_capture.h"
#include "support/memory_settings_store.h"
#include "support/temp_app_paths.h"

#include <QDir>
#include <QFile>
#include <QTest>

class SettingsStoreTest : public QObject {
    Q_OBJECT

private slots:
    void valuesOfAnotherTypeReadAsMissing() {
        MemorySettingsStore store;
        store.setString(QStringLiteral("text"), QStringLiteral("a"));
        store.setBool(QStringLiteral("flag"), true);
        store.setInt(QStringLiteral("int"), 42);
        store.setDouble(QStringLiteral("real"), 2.0);
        store.setStringList(QStringLiteral("list"), {QStringLiteral("x"), QStringLiteral("y")});

        QCOMPARE(store.getString(QStringLiteral("text")), std::optional(QStringLiteral("a")));
        QCOMPARE(store.getBool(QStringLiteral("flag")), std::optional(true));
        QCOMPARE(store.getInt(QStringLiteral("int")), std::optional(qint64(42)));
        QCOMPARE(store.getDouble(QStringLiteral("real")), std::optional(2.0));
        QCOMPARE(store.getStringList(QStringLiteral("list")),
                 std::optional(QStringList{QStringLiteral("x"), QStringLiteral("y")}));

        QCOMPARE(store.getInt(QStringLiteral("text")), std::nullopt);
        QCOMPARE(store.getString(QStringLiteral("flag")), std::nullopt);
        QCOMPARE(store.getDouble(QStringLiteral("int")), std::nullopt);
        QCOMPARE(store.getInt(QStringLiteral("real")), std::nullopt);
        QCOMPARE(store.getBool(QStringLiteral("list")), std::nullopt);
        QCOMPARE(store.getStringList(QStringLiteral("text")), std::nullopt);
        QCOMPARE(store.getString(QStringLiteral("absent")), std::nullopt);
    }

    void listWithANonTextElementReadsAsMissing() {
        MemorySettingsStore store(nlohmann::json::parse(R"({"list":["a",1]})"));
        QCOMPARE(store.getStringList(QStringLiteral("list")), std::nullopt);
    }

    void failedWriteIsReportedAndKeptInMemory() {
        MemorySettingsStore store;
        store.setFailWrites(true);
        QVERIFY(!store.setString(QStringLiteral("k"), QStringLiteral("v")));
        QCOMPARE(store.getString(QStringLiteral("k")), std::optional(QStringLiteral("v")));
        QVERIFY(!store.remove(QStringLiteral("k")));
        QVERIFY(!store.contains(QStringLiteral("k")));
        // Removing what is not there writes nothing and so cannot fail.
        QVERIFY(store.remove(QStringLiteral("never")));
    }

    void utf8TextIsStoredAsTheSameText() {
        MemorySettingsStore store;
        const QString text = QStringLiteral("[{\"sni\":\"пример.рф\"}] \U0001d11e");
        QVERIFY(store.setUtf8String(QStringLiteral("k"), text.toUtf8()));
        QCOMPARE(store.getString(QStringLiteral("k")), std::optional(text));
        QCOMPARE(store.writeCount(), 1);

        // Bytes that are not UTF-8 are refused and leave the stored text as it was.
        QVERIFY(!store.setUtf8String(QStringLiteral("k"), QByteArray("ok \xed\xa0\x80")));
        QCOMPARE(store.getString(QStringLiteral("k")), std::optional(text));
        QCOMPARE(store.writeCount(), 1);
    }

    void fileStoreSurvivesAReopen() {
        TempAppPaths temp;
        const QString path = temp.root() + QStringLiteral("/support/settings.json");
        {
            JsonFileSettingsStore store(path);
            QVERIFY(store.setDouble(QStringLiteral("real"), 2.0));
            QVERIFY(store.setInt(QStringLiteral("int"), -3));
            QVERIFY(store.setString(QStringLiteral("text"), QStringLiteral("سلام \"q\"")));
            QVERIFY(store.setUtf8String(QStringLiteral("utf8"), QStringLiteral("سلام").toUtf8()));
            QVERIFY(store.setStringList(QStringLiteral("list"), {}));
            QVERIFY(
                store.setStringList(QStringLiteral("\ufeffmarked"), {QStringLiteral("\ufeff")}));
            QVERIFY(store.setBool(QStringLiteral("gone"), true));
            QVERIFY(store.remove(QStringLiteral("gone")));
        }
        JsonFileSettingsStore reopened(path);
        QCOMPARE(reopened.getDouble(QStringLiteral("real")), std::optional(2.0));
        QCOMPARE(reopened.getInt(QStringLiteral("real")), std::nullopt);
        QCOMPARE(reopened.getInt(QStringLiteral("int")), std::optional(qint64(-3)));
        QCOMPARE(reopened.getString(QStringLiteral("text")),
                 std::optional(QStringLiteral("سلام \"q\"")));
        QCOMPARE(reopened.getString(QStringLiteral("utf8")), std::optional(QStringLiteral("سلام")));
        QCOMPARE(reopened.getStringList(QStringLiteral("list")), std::optional(QStringList{}));
        // A leading U+FEFF is text, not a byte-order mark.
        QVERIFY(reopened.keys().contains(QStringLiteral("\ufeffmarked")));
        QCOMPARE(reopened.getStringList(QStringLiteral("\ufeffmarked")),
                 std::optional(QStringList{QStringLiteral("\ufeff")}));
        QVERIFY(!reopened.contains(QStringLiteral("gone")));
        // Atomic replacement leaves no temporary file behind.
        QCOMPARE(QDir(temp.root() + QStringLiteral("/support")).entryList(QDir::Files),
                 QStringList{QStringLiteral("settings.json")});
    }

    void brokenFileIsKeptAsideAndTheStoreStartsEmpty_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addRow("truncated") << QByteArray("{\"a\":\"b");
        QTest::addRow("not an object") << QByteArray(R"(["a"])");
        QTest::addRow("invalid utf-8") << QByteArray("{\"a\":\"\xFF\"}");
        // Written back, a million levels would overflow the stack.
        QTest::addRow("nested a million deep")
            << "{\"a\":" + QByteArray(1'000'000, '[') + QByteArray(1'000'000, ']') + "}";
    }
    void brokenFileIsKeptAsideAndTheStoreStartsEmpty() {
        QFETCH(QByteArray, content);
        TempAppPaths temp;
        LogCapture log;
        const QString path = temp.root() + QStringLiteral("/support/settings.json");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        JsonFileSettingsStore store(path);
        QVERIFY(store.keys().isEmpty());
        QCOMPARE(log.startingWith(QStringLiteral("[settings] unreadable settings file")).size(), 1);

        const QStringList aside = QDir(temp.root() + QStringLiteral("/support"))
                                      .entryList({QStringLiteral("settings.json.broken-*")});
        QCOMPARE(aside.size(), 1);
        QFile kept(temp.root() + QStringLiteral("/support/") + aside.first());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), content);

        QVERIFY(store.setString(QStringLiteral("fresh"), QStringLiteral("start")));
        QCOMPARE(JsonFileSettingsStore(path).getString(QStringLiteral("fresh")),
                 std::optional(QStringLiteral("start")));
    }

    void defaultStoreLivesInTheApplicationSupportFolder() {
        TempAppPaths temp;
        auto store = JsonFileSettingsStore::openDefault();
        QVERIFY(store->setBool(QStringLiteral("x"), true));
        QVERIFY(QFile::exists(temp.paths().applicationSupport + QStringLiteral("/settings.json")));
    }
};

QTEST_GUILESS_MAIN(SettingsStoreTest)
#include "tst_settings_store.moc"
