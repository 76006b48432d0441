#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace widgets {

// The system pickers a screen uses to save a file into a folder or to read one ".json" file. Tests put their
// own in place.
struct JsonFilePickers {
    // A folder, or nothing when the user cancelled.
    std::function<std::optional<QString>(QWidget* parent)> folder;
    // A ".json" file, or nothing when none was chosen.
    std::function<std::optional<QString>(QWidget* parent)> jsonFile;

    static JsonFilePickers system();
};

// Writes bytes into folder under name (the signed-in account's own folder when no folder was picked), replacing
// a file of that name only once the new content is complete on disk. Answers the full path; throws
// std::runtime_error on any failure.
QString saveIntoFolder(const std::optional<QString>& folder, const QString& name, const QByteArray& bytes);

// The file's content as UTF-8 text. A file larger than maxBytes is refused before it is read, as is an
// unreadable file or one that is not UTF-8: std::runtime_error.
QString readUtf8File(const QString& path, qint64 maxBytes);

} // namespace widgets
