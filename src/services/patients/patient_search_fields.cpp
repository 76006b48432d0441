#include "services/patients/patient_search_fields.h"

#include "utils/phone_format.h"

namespace services {

QString PatientSearchFields::normalizeName(const QString& name)
{
    // simplified() trims and folds every run of white space into one blank.
    return name.toLower().simplified();
}

int PatientSearchFields::codePointCount(const QString& text)
{
    int count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

QString PatientSearchFields::leadingCodePoints(const QString& text, int n)
{
    qsizetype end = 0;
    for (int taken = 0; taken < n && end < text.size(); ++taken) {
        if (text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate())
            end += 2;
        else
            end += 1;
    }
    return text.left(end);
}

QStringList PatientSearchFields::nameWordPrefixes(const QString& name)
{
    const QStringList words = normalizeName(name).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList prefixes;
    for (qsizetype w = 1; w < words.size(); ++w) {
        const QString& word = words.at(w);
        const int letters = qMin(maxPrefixLength, codePointCount(word));
        for (int n = 1; n <= letters; ++n) {
            const QString prefix = leadingCodePoints(word, n);
            if (!prefixes.contains(prefix))
                prefixes.append(prefix);
        }
    }
    return prefixes;
}

cloud::ValueMap PatientSearchFields::fieldsFor(const QString& fullName, const QString& phone)
{
    cloud::ValueList prefixes;
    for (const QString& prefix : nameWordPrefixes(fullName))
        prefixes.append(prefix);
    return {
        {PatientSearchKeys::phoneBare, utils::phone::localDigits(phone)},
        {PatientSearchKeys::nameWordPrefixes, prefixes},
        {PatientSearchKeys::searchIndexVersion, qint64(version)},
    };
}

} // namespace services
