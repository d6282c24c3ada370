#pragma once

#include <QString>

#include <variant>

struct SavedFile {
    QString path;
};
struct SaveFailure {
    QString error;
};

// Writes a text file the user keeps (UTF-8) into the downloads folder, else the documents folder
// (created when missing). The file is replaced whole or not at all, and is on the disk when this
// returns.
std::variant<SavedFile, SaveFailure> saveUserTextFile(const QString& fileName, const QString& body);
