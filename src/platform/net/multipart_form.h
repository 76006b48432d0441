#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class QHttpMultiPart;

namespace platform {

// A multipart/form-data body: text fields and files, sent in the order added.
class MultipartForm {
public:
    MultipartForm& addField(const QString& name, const QString& value);
    MultipartForm& addFile(const QString& name, const QString& fileName, const QByteArray& contentType,
                           const QByteArray& bytes);
    bool isEmpty() const { return m_parts.isEmpty(); }

    // A new body for one request; the caller owns it (parent it to the reply).
    QHttpMultiPart* build() const;

private:
    struct Part {
        QString name;
        QString fileName;
        bool isFile = false;
        QByteArray contentType;
        QByteArray bytes;
    };
    QList<Part> m_parts;
};

} // namespace platform
