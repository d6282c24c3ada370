/*
 * Checks the settings store both in memory and on disk: typed reads, delayed writes, unreadable or
 * oversized files, kept copies and file permissions. The early tests use MemorySettingsStore,
 * whose writes can be made to fail. From the reopen test on they drive JsonFileSettingsStore in a
 * temporary folder, often opening a second store on the same path to see what reached the disk. A
 * setter changes memory at once and returns a SettingsWrite whose outcome is settled later, so a
 * test has to flush, close the store or run the event loop before it can expect an answer about
 * the file.
 */
#include "core/client_log.h"
#include "platform/settings_store.h"
#include "platform/storage_error.h"
#include "support/log_capture.h"
#include "support/memory_settings_store.h"
#include "support/run_task.h"
#include "support/temp_app_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The three answers of SettingsWrite::outcome(), compared by name because a bare optional bool
// misleads: used as a condition it tells whether the write is decided, not whether it was stored.
constexpr std::optional<bool> kStored{true};
constexpr std::optional<bool> kNotStored{false};
// No answer yet: the change is in memory, and the file replace that would carry it has not
// finished.
constexpr std::optional<bool> kOnItsWay{std::nullopt};
// A bound on the file short enough for a test; the store's own is tested in tst_large_inputs.
constexpr qint64 kBound = 4096;

// Texts of every kind a store holds: a cache the control plane sent and its tag, a mirror of
// measurements, and the user's own settings.
nlohmann::json storeOfEveryKind() {
    // Each pair starts with a text, so nlohmann builds an object and not an array of arrays. The
    // compact dump takes 970 bytes, 342 without the cache and its tag, and 130 without the mirror
    // as well; the bounds of the test rows are computed from these sizes. The values must all be
    // texts, because the test stores them through setString().
    return {{"cache", std::string(600, 'c')},
            {"cache.tag", "t1"},
            {"mirror", std::string(200, 'm')},
            {"own", std::string(100, 'o')},
            {"theme_mode", "dark"}};
}

} // namespace

// QtTest runs each private slot as a test, and a slot named like another with _data at its end
// supplies the rows that QFETCH reads there. The two names must be changed together, as must a
// column's name and the variable fetched from it.
class SettingsStoreTest : public QObject {
    Q_OBJECT

private slots:
    void valuesOfAnotherTypeReadAsMissing() {
        MemorySettingsStore store;
        store.setString(QStringLiteral("text"), QStringLiteral("a"));
        store.setBool(QStringLiteral("flag"), true);
        store.setInt(QStringLiteral("int"), 42);
        // The value is a whole number, so getInt() can miss it below only if the store goes by the
        // stored type and not by whether the number would fit.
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
        // The rule holds the other way too: 42 is not widened to 42.0, so a setting has to be read
        // with the type it was written with.
        QCOMPARE(store.getDouble(QStringLiteral("int")), std::nullopt);
        QCOMPARE(store.getInt(QStringLiteral("real")), std::nullopt);
        QCOMPARE(store.getBool(QStringLiteral("list")), std::nullopt);
        QCOMPARE(store.getStringList(QStringLiteral("text")), std::nullopt);
        QCOMPARE(store.getString(QStringLiteral("absent")), std::nullopt);
    }

    void listWithANonTextElementReadsAsMissing() {
        // One wrong element spoils the whole list: the answer is missing, not the shorter list
        // with "a" alone.
        MemorySettingsStore store(nlohmann::json::parse(R"({"list":["a",1]})"));
        QCOMPARE(store.getStringList(QStringLiteral("list")), std::nullopt);
    }

    void failedWriteIsReportedAndKeptInMemory() {
        MemorySettingsStore store;
        store.setFailWrites(true);
        // A failed write is not rolled back. The caller learns of the failure from the outcome,
        // while readers already get the new value.
        QCOMPARE(store.setString(QStringLiteral("k"), QStringLiteral("v")).outcome(), kNotStored);
        QCOMPARE(store.getString(QStringLiteral("k")), std::optional(QStringLiteral("v")));
        // The key exists in memory only, since its own write failed, but removing it is still a
        // change to be written and so fails as well.
        QCOMPARE(store.remove(QStringLiteral("k")).outcome(), kNotStored);
        QVERIFY(!store.contains(QStringLiteral("k")));
        // Removing what is not there writes nothing and so cannot fail.
        QCOMPARE(store.remove(QStringLiteral("never")).outcome(), kStored);
    }

    // The same whether the bytes are copied or the text is taken over.
    void utf8TextIsStoredAsTheSameText_data() {
        QTest::addColumn<bool>("takenOver");
        QTest::addRow("copied") << false;
        QTest::addRow("taken over") << true;
    }
    void utf8TextIsStoredAsTheSameText() {
        QFETCH(bool, takenOver);
        MemorySettingsStore store;
        const auto set = [&](const QByteArray& utf8) {
            // The argument's type picks the overload: the temporary std::string can be taken over,
            // the QByteArray is copied from.
            return takenOver ? store.setUtf8String(QStringLiteral("k"), utf8.toStdString())
                             : store.setUtf8String(QStringLiteral("k"), utf8);
        };
        // The quotes need escaping in JSON, a Cyrillic letter takes two bytes in UTF-8, and
        // U+1D11E takes four bytes there but two QChars in the string. A store that confused these
        // lengths would not give the same text back.
        const QString text = QStringLiteral("[{\"sni\":\"пример.рф\"}] \U0001d11e");
        QCOMPARE(set(text.toUtf8()).outcome(), kStored);
        QCOMPARE(store.getString(QStringLiteral("k")), std::optional(text));
        QCOMPARE(store.writeCount(), 1);

        // Bytes that are not UTF-8 are refused and leave the stored text as it was.
        QCOMPARE(set(QByteArray("ok \xed\xa0\x80")).outcome(), kNotStored);
        // The refused bytes begin with a valid "ok ", so a store that kept the good part would
        // fail here. The unchanged count shows that the refusal comes before a write is made.
        QCOMPARE(store.getString(QStringLiteral("k")), std::optional(text));
        QCOMPARE(store.writeCount(), 1);
    }

    void fileStoreSurvivesAReopen() {
        TempAppPaths temp;
        const QString path = temp.root() + QStringLiteral("/support/settings.json");
        // Declared outside the block so that the outcomes can be read once the store is gone:
        // closing it writes what is left, and a SettingsWrite keeps its answer beyond the store's
        // life.
        std::vector<SettingsWrite> writes;
        {
            JsonFileSettingsStore store(path);
            writes.push_back(store.setDouble(QStringLiteral("real"), 2.0));
            writes.push_back(store.setInt(QStringLiteral("int"), -3));
            writes.push_back(store.setString(QStringLiteral("text"), QStringLiteral("سلام \"q\"")));
            writes.push_back(
                store.setUtf8String(QStringLiteral("utf8"), QStringLiteral("سلام").toUtf8()));
            // An empty list has to be written like any other value, because after the reopen it
            // must read as an empty list and not as missing.
            writes.push_back(store.setStringList(QStringLiteral("list"), {}));
            writes.push_back(
                store.setStringList(QStringLiteral("\ufeffmarked"), {QStringLiteral("\ufeff")}));
            writes.push_back(store.setBool(QStringLiteral("gone"), true));
            writes.push_back(store.remove(QStringLiteral("gone")));
        }
        for (const SettingsWrite& write : writes) {
            QCOMPARE(write.outcome(), kStored);
        }
        JsonFileSettingsStore reopened(path);
        QCOMPARE(reopened.getDouble(QStringLiteral("real")), std::optional(2.0));
        // The file has to keep the real a real: written as 2 instead of 2.0, it would come back as
        // an integer and be found here.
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

    // The file holds the tunnel credentials: the report of an unreadable one names the file,
    // the place and the reason, and quotes none of it.
    void brokenFileIsKeptAsideAndTheStoreStartsEmpty_data() {
        // Every content carries the marker psk-7f3a, which the test then looks for in the log. The
        // reason is a fragment expected in the one line that reports the file, so rewording that
        // report in the store means changing these rows.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        const QByteArray list =
            "{\"saved_configs\":\"[{\\\"server\\\":\\\"n1.example.net:443\\\",\\\"psk\\\":"
            "\\\"psk-7f3a";
        QTest::addRow("cut short in a text")
            << list + QByteArray(13'000, 'x') << u"missing closing quote"_s;
        QTest::addRow("cut short after a text")
            << QByteArray(R"({"psk":"psk-7f3a","user_id":)") << u"unexpected end of input"_s;
        QTest::addRow("not an object") << QByteArray(R"(["psk-7f3a"])") << u"not a JSON object"_s;
        QTest::addRow("invalid utf-8")
            << QByteArray("{\"psk\":\"psk-7f3a\xFF\"}") << u"ill-formed UTF-8"_s;
        // Written back, a million levels would overflow the stack.
        QTest::addRow("nested a million deep")
            << "{\"psk\":\"psk-7f3a\",\"a\":" + QByteArray(1'000'000, '[') +
                   QByteArray(1'000'000, ']') + "}"
            << u"nested deeper than"_s;
    }
    void brokenFileIsKeptAsideAndTheStoreStartsEmpty() {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        TempAppPaths temp;
        LogCapture log;
        const QString path = temp.root() + QStringLiteral("/support/settings.json");
        {
            // The block closes the file and so flushes it; without that the store could read a
            // file that is still partly in the buffer.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        JsonFileSettingsStore store(path);
        // The constructor does the reading, so the refusal, the log line and the copy are all in
        // place by now, with no event loop run.
        QVERIFY(store.keys().isEmpty());
        const QStringList lines =
            log.startingWith(u"[settings] unreadable settings file "_s + path);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(reason), qPrintable(lines.first()));
        // nlohmann's parse errors quote the last text they read, and in the first row that is the
        // unclosed text with the marker in it. Passing such a message on to the log would fail
        // here. The shortened line keeps a failure of the test itself readable.
        for (const QString& line : log.messages() + log.prints()) {
            QVERIFY2(!line.contains(u"psk-7f3a"_s), qPrintable(line.left(300)));
        }

        const QStringList aside = QDir(temp.root() + QStringLiteral("/support"))
                                      .entryList({QStringLiteral("settings.json.broken-*")});
        // The copy's name ends in a stamp that differs from run to run, hence the pattern. Its
        // bytes must equal the input exactly, so that the settings can still be recovered by hand.
        QCOMPARE(aside.size(), 1);
        QFile kept(temp.root() + QStringLiteral("/support/") + aside.first());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), content);

        // An unreadable start must not stop later writes: a second store opened on the same path
        // finds the new value.
        store.setString(QStringLiteral("fresh"), QStringLiteral("start"));
        store.flush();
        QCOMPARE(JsonFileSettingsStore(path).getString(QStringLiteral("fresh")),
                 std::optional(QStringLiteral("start")));
    }

    // Up to the bound a file is read as ever, members the client does not know included (a
    // newer version may have written them); past it the file is moved aside unread, one line
    // names its size, and the store starts empty.
    void fileOverItsBoundIsKeptAsideUnread_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("read");
        QTest::addRow("at the bound") << kBound << true;
        QTest::addRow("one byte over") << kBound + 1 << false;
    }
    void fileOverItsBoundIsKeptAsideUnread() {
        QFETCH(qint64, size);
        QFETCH(bool, read);
        TempAppPaths temp;
        LogCapture log;
        const QString folder = temp.root() + u"/support"_s;
        const QString path = folder + u"/settings.json"_s;
        const QByteArray head = "{\"theme_mode\":\"dark\",\"from.a.newer.version\":\"";
        // Two bytes are held back for the closing quote and brace. The head takes 45 bytes, so at
        // 4096 the filler is 4049 bytes and at 4097 it is 4050, and the file is valid JSON in both
        // rows: only its size can get it refused.
        const QByteArray content = head + QByteArray(size - head.size() - 2, 'p') + "\"}";
        QCOMPARE(qint64(content.size()), size);
        QVERIFY(QDir().mkpath(folder));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }

        // The bound is inclusive: a file of exactly 4096 bytes is read, one of 4097 is not.
        JsonFileSettingsStore store(path, kBound);
        const QStringList aside = QDir(folder).entryList({u"settings.json.broken-*"_s});
        const QStringList lines = log.startingWith(u"[settings] "_s);
        if (read) {
            QCOMPARE(store.getString(u"theme_mode"_s), std::optional(u"dark"_s));
            QCOMPARE(store.getString(u"from.a.newer.version"_s)->size(), size - head.size() - 2);
            QVERIFY(aside.isEmpty());
            QVERIFY(lines.isEmpty());
            return;
        }
        QVERIFY(store.keys().isEmpty());
        QCOMPARE(aside.size(), 1);
        // The four values go in through a single arg() call, which replaces the markers in one
        // pass; chained calls would also replace a marker that happened to stand in the path.
        QCOMPARE(lines, QStringList{u"[settings] unreadable settings file %1 (%2 bytes, over the "
                                    u"limit of %3 bytes); starting empty, kept as %4"_s.arg(
                                        path, QString::number(size), QString::number(kBound),
                                        folder + u'/' + aside.first())});
        QFile kept(folder + u'/' + aside.first());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), content);
        // What the store writes next is a file of its own.
        store.setString(u"fresh"_s, u"start"_s);
        store.flush();
        const JsonFileSettingsStore reopened(path, kBound);
        // The new file holds the new key alone: neither the known nor the unknown member of the
        // refused file has been carried over.
        QCOMPARE(reopened.keys(), QStringList{u"fresh"_s});
    }

    // The store never writes a file it would refuse. Past the bound the expendable values give
    // way, the largest group first and each group whole (a cache with its tag), and leave the
    // store as well; the user's own settings never do. When even that is not enough, nothing is
    // written and the file stays as it was.
    void aWritePastTheBoundLeavesOutTheExpendable_data() {
        QTest::addColumn<qint64>("bound");
        QTest::addColumn<QStringList>("leftOut");
        QTest::addColumn<bool>("written");
        const nlohmann::json whole = storeOfEveryKind();
        // The text of the store without these keys.
        const auto without = [&whole](const QStringList& keys) {
            nlohmann::json rest = whole;
            for (const QString& key : keys) {
                rest.erase(key.toStdString());
            }
            return qint64(rest.dump().size());
        };
        // The order matters as well as the names: the test joins this list into the expected log
        // line, so it has to follow the order in which the store gives the groups up.
        const QStringList cache{u"cache"_s, u"cache.tag"_s};
        const QStringList both = cache + QStringList{u"mirror"_s};
        // The bounds of the six rows are 970, 969, 342, 341, 130 and 129 bytes. At 969 one byte is
        // missing and the cache group goes, although the tag alone would have freed enough; at 341
        // the 342 bytes left after that are still one too many, so the mirror follows.
        QTest::addRow("at the bound") << qint64(whole.dump().size()) << QStringList() << true;
        QTest::addRow("a byte over: the cache goes, with its tag")
            << qint64(whole.dump().size()) - 1 << cache << true;
        QTest::addRow("at the bound without the cache") << without(cache) << cache << true;
        QTest::addRow("a byte over that: the mirror goes too")
            << without(cache) - 1 << both << true;
        QTest::addRow("at the bound without them all") << without(both) << both << true;
        // At 129 bytes the user's own settings alone no longer fit. Nothing is listed as left out,
        // because giving up values makes no sense when the write cannot happen anyway.
        QTest::addRow("a byte over that: nothing written")
            << without(both) - 1 << QStringList() << false;
    }
    void aWritePastTheBoundLeavesOutTheExpendable() {
        QFETCH(qint64, bound);
        QFETCH(QStringList, leftOut);
        QFETCH(bool, written);
        TempAppPaths temp;
        LogCapture log;
        const QString path = temp.root() + u"/settings.json"_s;
        const std::vector<QStringList> expendable{{u"cache"_s, u"cache.tag"_s}, {u"mirror"_s}};
        const nlohmann::json values = storeOfEveryKind();
        {
            JsonFileSettingsStore store(path, bound, expendable);
            // This first, small file of 22 bytes fits every bound used here. Whether "light" or
            // "dark" is read at the end tells whether the second write replaced it.
            store.setString(u"theme_mode"_s, u"light"_s);
            store.flush();
            std::vector<SettingsWrite> writes;
            for (auto it = values.begin(); it != values.end(); ++it) {
                writes.push_back(store.setString(QString::fromStdString(it.key()),
                                                 QString::fromStdString(it.value())));
            }
            // One flush for the five values, so they are measured against the bound together and
            // the log holds one line about them.
            store.flush();
            // All five writes share the fate of the file. Those of the cache and the mirror also
            // answer stored when their values were left out, so the outcome tells that the file
            // was written, not that the value is in it.
            for (const SettingsWrite& write : writes) {
                QCOMPARE(write.outcome(), std::optional(written));
            }
            // Out of the store too, so later writes do not carry them.
            for (const QString& key : leftOut) {
                // The values may leave memory only after flush() has returned, so the check runs
                // the event loop until they are gone.
                QTRY_VERIFY(!store.contains(key));
            }
            QVERIFY(store.contains(u"own"_s));
        }
        // Holds in the row that writes nothing too, where the 22 bytes of the first file are still
        // there.
        QVERIFY(QFileInfo(path).size() <= bound);
        const JsonFileSettingsStore reopened(path, bound);
        QCOMPARE(reopened.getString(u"theme_mode"_s),
                 std::optional(written ? u"dark"_s : u"light"_s));
        if (!written) {
            // Counted after the store has been closed: closing must not add a second report of the
            // same failure.
            QCOMPARE(log.startingWith(u"[settings] cannot write "_s).size(), 1);
            return;
        }
        QCOMPARE(reopened.getString(u"own"_s), std::optional(QString(100, u'o')));
        for (auto it = values.begin(); it != values.end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            QCOMPARE(reopened.contains(key), !leftOut.contains(key));
        }
        QCOMPARE(log.startingWith(u"[settings] "_s),
                 leftOut.isEmpty()
                     ? QStringList()
                     : QStringList{u"[settings] %1 would take %2 bytes, over the limit of %3 "
                                   u"bytes: left out %4"_s.arg(
                                       path, QString::number(values.dump().size()),
                                       QString::number(bound), leftOut.join(u", "_s))});
    }

    // A store that fails at every start keeps the newest copies only, the one just made among
    // them even when the clock has gone back; removing them leaves every other file alone.
    void onlyTheNewestCopiesAreKept_data() {
        QTest::addColumn<QStringList>("before");
        // The survivors among the earlier copies, in name order. The copy the store makes during
        // the test comes on top of these and is taken out before the comparison.
        QTest::addColumn<QStringList>("left");
        // The stamps have a fixed width and run from year to millisecond, so sorting the names as
        // text sorts the copies by time.
        const auto copies = [](std::initializer_list<const char*> times) {
            QStringList names;
            for (const char* time : times) {
                names << u"settings.json.broken-"_s + QLatin1String(time);
            }
            return names;
        };
        QTest::addRow("first copy") << QStringList() << QStringList();
        QTest::addRow("one fewer than kept")
            << copies({"20250101T000000000", "20250102T000000000"})
            << copies({"20250101T000000000", "20250102T000000000"});
        QTest::addRow("as many as kept: the oldest goes")
            << copies({"20250101T000000000", "20250102T000000000", "20250103T000000000"})
            << copies({"20250102T000000000", "20250103T000000000"});
        // The files are created in this mixed order, so age must be taken from the name: going by
        // creation would keep the copies of the 2nd and 3rd instead of the 4th and 5th.
        QTest::addRow("five") << copies({"20250105T000000000", "20250101T000000000",
                                         "20250104T000000000", "20250102T000000000",
                                         "20250103T000000000"})
                              << copies({"20250104T000000000", "20250105T000000000"});
        // The new copy gets a stamp of today, which sorts before all three from 2099. Keeping
        // simply the last names would delete the very copy just made; instead the oldest of the
        // earlier ones goes.
        QTest::addRow("clock gone back")
            << copies({"20990101T000000000", "20990102T000000000", "20990103T000000000"})
            << copies({"20990102T000000000", "20990103T000000000"});
    }
    void onlyTheNewestCopiesAreKept() {
        QFETCH(QStringList, before);
        QFETCH(QStringList, left);
        TempAppPaths temp;
        const QString folder = temp.root() + u"/support"_s;
        QVERIFY(QDir().mkpath(folder));
        // Two near misses: one has the store's file name but no copy's ending, the other is a copy
        // of a different file. Both must outlive the pruning at the start and removeKeptCopies().
        const QStringList others{u"settings.json.bak"_s, u"other.json.broken-20250101T000000000"_s};
        for (const QString& name : before + others + QStringList{u"settings.json"_s}) {
            QFile file(folder + u'/' + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Cut short after the colon, so the store finds settings.json unreadable and makes a
            // copy at once. In the other files the content plays no part.
            file.write(R"({"a":)");
        }

        JsonFileSettingsStore store(folder + u"/settings.json"_s);
        QStringList copies =
            QDir(folder).entryList({u"settings.json.broken-*"_s}, QDir::Files, QDir::Name);
        // With three earlier copies the new one makes four, and three stay; with none, the new one
        // stays alone.
        QCOMPARE(copies.size(),
                 std::min(int(before.size()) + 1, JsonFileSettingsStore::kKeptCopies));
        // What is there now and was not before is the new copy. Its name depends on the clock, so
        // it can only be found by taking the known names away.
        QStringList made = copies;
        for (const QString& name : before) {
            made.removeAll(name);
        }
        QCOMPARE(made.size(), 1);
        copies.removeAll(made.first());
        QCOMPARE(copies, left);
        for (const QString& name : others) {
            QVERIFY2(QFile::exists(folder + u'/' + name), qPrintable(name));
        }

        // The write puts a new settings.json in place, so the listing below also shows that
        // removing the copies spares the live file.
        store.setBool(u"x"_s, true);
        store.flush();
        store.removeKeptCopies();
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name),
                 (QStringList{u"other.json.broken-20250101T000000000"_s, u"settings.json"_s,
                              u"settings.json.bak"_s}));
    }

    void defaultStoreLivesInTheApplicationSupportFolder() {
        TempAppPaths temp;
        // openDefault() takes no path, so the temporary paths must be set up before it and stay
        // alive while the store is in use.
        auto store = JsonFileSettingsStore::openDefault();
        store->setBool(QStringLiteral("x"), true);
        store->flush();
        QVERIFY(QFile::exists(temp.paths().applicationSupport + QStringLiteral("/settings.json")));
    }

    // The caller's thread never waits for the disk: memory answers at once, and a burst of
    // changes becomes one replace of the file, which changes after it has started do not join.
    void burstOfChangesIsOneFileReplace() {
        TempAppPaths temp;
        const QString path = temp.root() + u"/support/settings.json"_s;
        JsonFileSettingsStore store(path);
        std::vector<SettingsWrite> writes;
        // The loop never returns to the event loop, and with the removal below it makes 201 writes
        // that have to end up in one replace.
        for (int i = 0; i < 100; ++i) {
            writes.push_back(store.setInt(u"count"_s, i));
            writes.push_back(store.setString(u"key.%1"_s.arg(i), u"value %1"_s.arg(i)));
            QCOMPARE(store.getInt(u"count"_s), std::optional(qint64(i)));
        }
        writes.push_back(store.remove(u"key.0"_s));
        QVERIFY(!store.contains(u"key.0"_s));
        QCOMPARE(store.replaceCount(), 0);
        QVERIFY(!QFile::exists(path));
        QCOMPARE(writes.back().outcome(), kOnItsWay);

        QTRY_COMPARE(writes.back().outcome(), kStored);
        QCOMPARE(store.replaceCount(), 1);
        for (const SettingsWrite& write : writes) {
            QCOMPARE(write.outcome(), kStored);
        }
        {
            const JsonFileSettingsStore onDisk(path);
            QCOMPARE(onDisk.getInt(u"count"_s), std::optional(qint64(99)));
            QCOMPARE(onDisk.getString(u"key.99"_s), std::optional(u"value 99"_s));
            QVERIFY(!onDisk.contains(u"key.0"_s));
        }

        // The first replace is complete, so this change needs one of its own and the count goes to
        // 2.
        const SettingsWrite later = store.setBool(u"later"_s, true);
        QCOMPARE(later.outcome(), kOnItsWay);
        QTRY_COMPARE(later.outcome(), kStored);
        QCOMPARE(store.replaceCount(), 2);
        QCOMPARE(JsonFileSettingsStore(path).getBool(u"later"_s), std::optional(true));
    }

    // At quit nothing waits for the delay: flushing, or closing the store, writes what is left.
    void quitWritesWhatIsLeft_data() {
        QTest::addColumn<bool>("close");
        QTest::addRow("flush") << false;
        QTest::addRow("close the store") << true;
    }
    void quitWritesWhatIsLeft() {
        QFETCH(bool, close);
        TempAppPaths temp;
        const QString path = temp.root() + u"/support/settings.json"_s;
        auto store = std::make_unique<JsonFileSettingsStore>(path);
        store->setString(u"first"_s, u"a"_s);
        // The write is held apart from the store because its outcome is read after reset() has
        // destroyed the store. No event loop runs in between, so flushing or closing has to settle
        // the outcome itself.
        const SettingsWrite last = store->setString(u"last"_s, u"b"_s);
        if (close) {
            store.reset();
        } else {
            store->flush();
            QCOMPARE(store->replaceCount(), 1);
        }
        QCOMPARE(last.outcome(), kStored);
        const JsonFileSettingsStore onDisk(path);
        QCOMPARE(onDisk.getString(u"first"_s), std::optional(u"a"_s));
        QCOMPARE(onDisk.getString(u"last"_s), std::optional(u"b"_s));
    }

    // A write that fails on the disk reaches the caller that awaits it as a StorageError, and
    // the caller that only logs it as one line; memory keeps the value either way.
    void failedFileWriteReachesItsCallers() {
        TempAppPaths temp;
        LogCapture log;
        // A file where the store's folder should be: nothing can be written below it.
        QFile blocker(temp.root() + u"/blocked"_s);
        // A plain file in the place of a folder stops even a user whom permission bits would not
        // stop, so the write fails wherever the test runs.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        JsonFileSettingsStore store(temp.root() + u"/blocked/settings.json"_s);

        // Nobody awaits this one: the failure shows up as a log line at some later turn, which is
        // why the count below is waited for. The label and not the value ends up in the message.
        logFailedWrite(store.setBool(u"logged"_s, true), u"logged"_s, TaggedLog(u"[test] "_s));
        const Outcome<void> awaited =
            runTask(passOnFailedWrite(store.setBool(u"awaited"_s, true), u"awaited"_s));
        // Empty if the task succeeded or failed with another type, so it has to be verified before
        // what() is read through it.
        const std::optional<StorageError> error = failureAs<StorageError>(awaited);
        QVERIFY(error);
        QCOMPARE(QString::fromUtf8(error->what()), u"settings store: write awaited failed"_s);
        QTRY_COMPARE(log.count(u"[test] settings store: write logged failed"_s), 1);
        QCOMPARE(store.getBool(u"awaited"_s), std::optional(true));

        // A write that succeeds reaches nobody as a failure.
        JsonFileSettingsStore good(temp.root() + u"/good/settings.json"_s);
        // The folder does not exist before this write, so the store has to create it.
        QVERIFY(runTask(passOnFailedWrite(good.setBool(u"k"_s, true), u"k"_s)).succeeded());
    }

    // The file holds the account's cached configuration with its tunnel credentials: the file
    // and every copy the store keeps aside are the user's alone, whatever the file was before.
    void filesAreTheUsersAlone_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<qint64>("bound");
        QTest::addColumn<int>("files");
        const qint64 bound = JsonFileSettingsStore::kMaxFileBytes;
        QTest::addRow("new file") << QByteArray() << bound << 1;
        QTest::addRow("readable file of an older version")
            << QByteArray(R"({"a":1})") << bound << 1;
        // Two files: the copy of the unreadable content and the new settings.json that closing the
        // store writes. Both must have the narrow permissions.
        QTest::addRow("unreadable file, kept aside") << QByteArray(R"({"a":)") << bound << 2;
        // The content takes 30 bytes and is refused at 16, while the file written afterwards holds
        // a single flag in 10 bytes and fits.
        QTest::addRow("file over the bound, moved aside")
            << QByteArray(R"({"a":"a value past the bound"})") << qint64(16) << 2;
    }
    void filesAreTheUsersAlone() {
#ifndef Q_OS_UNIX
        QSKIP("permission bits are checked on Unix; on Windows the profile folder's rules apply");
#else
        QFETCH(QByteArray, before);
        QFETCH(qint64, bound);
        QFETCH(int, files);
        TempAppPaths temp;
        const QString folder = temp.root() + u"/support"_s;
        const QString path = folder + u"/settings.json"_s;
        // The usual mask, under which a file is created readable by everybody.
        const mode_t previousMask = ::umask(022);
        // The default-made QByteArray is null and stands for no earlier file; one that was empty
        // but not null would create an empty file here.
        if (!before.isNull()) {
            QVERIFY(QDir().mkpath(folder));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(before);
            file.close();
            QVERIFY(QFile::permissions(path) & QFileDevice::ReadOther);
        }
        {
            // The store is closed within the block, so its files are created while the wide mask
            // is still set. Restoring the mask any earlier could let a strict one hide a missing
            // permission change.
            JsonFileSettingsStore store(path, bound);
            store.setBool(u"x"_s, true);
        }
        ::umask(previousMask);

        const QStringList names = QDir(folder).entryList(QDir::Files);
        QCOMPARE(names.size(), files);
        for (const QString& name : names) {
            // Qt reports the current user's rights beside the owner's. They are masked out, so
            // what remains must be read and write for the owner and nothing for group or others.
            const QFileDevice::Permissions bits =
                QFile::permissions(folder + u'/' + name) &
                ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
            QCOMPARE(bits, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
#endif
    }
};

// A core application is enough: these tests need an event loop for the delayed writes but no
// widgets.
QTEST_GUILESS_MAIN(SettingsStoreTest)
#include "tst_settings_store.moc"
