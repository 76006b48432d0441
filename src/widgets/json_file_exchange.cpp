/*
 * Saves bytes into a folder and reads size-limited UTF-8 text, with the file dialogs held as
 * replaceable functions. A cancelled folder picker answers nothing, and saveIntoFolder takes
 * nothing as the person's own folder, so a caller for whom cancelling means not saving must check
 * before the call.
 */
#include "widgets/json_file_exchange.h"

#include "platform/storage/private_files.h"
#include "services/local_owner.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <stdexcept>

namespace widgets {

// QFileDialog answers a cancel with an empty string, which both pickers turn into an empty
// optional.
JsonFilePickers JsonFilePickers::system()
{
    JsonFilePickers pickers;
    pickers.folder = [](QWidget* parent) -> std::optional<QString> {
        const QString folder = QFileDialog::getExistingDirectory(parent);
        if (folder.isEmpty())
            return std::nullopt;
        return folder;
    };
    pickers.jsonFile = [](QWidget* parent) -> std::optional<QString> {
        const QString file = QFileDialog::getOpenFileName(parent, QString(), QString(), QStringLiteral("*.json"));
        if (file.isEmpty())
            return std::nullopt;
        return file;
    };
    return pickers;
}

QString saveIntoFolder(const std::optional<QString>& folder, const QString& name, const QByteArray& bytes)
{
    // Not picked: the signed-in person's own folder in the clinic, never where other clinics' files lie.
    const QString dir = folder.value_or(services::ownFolder());
    const QString path = QDir(dir).absoluteFilePath(name);
    // QSaveFile writes to a temporary file and puts it in place of the old one at commit, so a
    // failure before that leaves the old file as it was.
    QSaveFile file(path);
    if (!platform::PrivateFiles::open(file))
        throw std::runtime_error(file.errorString().toStdString());
    if (file.write(bytes) != bytes.size()) {
        // cancelWriting sets an error of its own, so the real cause is copied first.
        const std::string error = file.errorString().toStdString();
        file.cancelWriting();
        throw std::runtime_error(error);
    }
    if (!file.commit())
        throw std::runtime_error(file.errorString().toStdString());
    return path;
}

QString readUtf8File(const QString& path, qint64 maxBytes)
{
    QFile file(path);
    const qint64 size = QFileInfo(path).size();
    if (size > maxBytes)
        throw std::runtime_error("file too large: " + std::to_string(size) + " bytes");
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    // The size may have grown since it was checked: never read past the cap.
    const QByteArray bytes = file.read(maxBytes + 1);
    // One byte more than allowed was asked for: with a cap of 100, getting 101 shows the file is
    // too long.
    if (bytes.size() > maxBytes)
        throw std::runtime_error("file too large");
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    // The decoder knows of bad bytes only after it has converted them.
    if (decoder.hasError())
        throw std::runtime_error("not UTF-8 text");
    return text;
}

} // namespace widgets
