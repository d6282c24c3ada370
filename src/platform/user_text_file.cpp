/*
 * Saves a text under the given name in a folder of the user's and returns either its path or an
 * error text.
 */
#include "platform/user_text_file.h"

#include "platform/app_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::StringLiterals;

std::variant<SavedFile, SaveFailure> saveUserTextFile(const QString& fileName,
                                                      const QString& body) {
    const AppPaths paths = AppPaths::current();
    QString folder = paths.downloads;
    // A downloads folder that does not exist is passed over, not created; only the documents
    // folder is made.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        folder = paths.documents;
    }
    if (folder.isEmpty()) {
        return SaveFailure{u"no documents folder"_s};
    }
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        return SaveFailure{u"cannot create the folder %1"_s.arg(QDir::toNativeSeparators(folder))};
    }
    const QString path = folder + u'/' + fileName;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return SaveFailure{file.errorString()};
    }
    const QByteArray bytes = body.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        // The text is taken first, since cancelWriting puts its own error in place of the cause.
        const QString error = file.errorString();
        file.cancelWriting();
        return SaveFailure{error};
    }
    return SavedFile{path};
}
