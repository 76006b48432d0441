#include "platform/net/multipart_form.h"

#include <QHttpMultiPart>

namespace platform {
namespace {

// Names and file names go inside a quoted header parameter: a quote or a line break there would end the
// parameter or the header, so they are escaped the way browsers escape them in form submissions.
QByteArray quotedParameter(const QString& text)
{
    QByteArray out = text.toUtf8();
    out.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return '"' + out + '"';
}

} // namespace

MultipartForm& MultipartForm::addField(const QString& name, const QString& value)
{
    m_parts.append({name, QString(), false, QByteArray(), value.toUtf8()});
    return *this;
}

MultipartForm& MultipartForm::addFile(const QString& name, const QString& fileName, const QByteArray& contentType,
                                      const QByteArray& bytes)
{
    m_parts.append({name, fileName, true, contentType, bytes});
    return *this;
}

QHttpMultiPart* MultipartForm::build() const
{
    auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const Part& p : m_parts) {
        QHttpPart part;
        QByteArray disposition = "form-data; name=" + quotedParameter(p.name);
        if (p.isFile) {
            disposition += "; filename=" + quotedParameter(p.fileName);
            QByteArray type = p.contentType;
            type.replace('\r', ' ').replace('\n', ' ');
            part.setRawHeader("Content-Type", type.isEmpty() ? QByteArrayLiteral("application/octet-stream") : type);
        }
        part.setRawHeader("Content-Disposition", disposition);
        part.setBody(p.bytes);
        multi->append(part);
    }
    return multi;
}

} // namespace platform
