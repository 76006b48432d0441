#include "services/patients/patient_search_fields.h"

#include "utils/phone_format.h"

namespace services {

QString PatientSearchFields::normalizeName(const QString& name)
{
    // simplified() trims and folds every run of white space into one blank.
    return name.toLower().simplified();
}

namespace {

QChar oneFormOf(QChar c)
{
    switch (c.unicode()) {
    case 0x0649: // alef maksura
    case 0x06CC: // Farsi yeh
    case 0x06D0: // yeh as Pashto writes it
        return QChar(0x064A);
    case 0x06A9: // keheh
    case 0x06AA: // swash kaf
        return QChar(0x0643);
    case 0x06D5: // ae
    case 0x06BE: // heh doachashmee
    case 0x06C1: // heh goal
    case 0x0629: // teh marbuta
    case 0x06C3: // teh marbuta goal
        return QChar(0x0647);
    case 0x0671: // alef wasla
        return QChar(0x0627);
    case 0x0131: // dotless i
        return QLatin1Char('i');
    default:
        break;
    }
    if (c.unicode() >= 0x0660 && c.unicode() <= 0x0669)
        return QChar(u'0' + (c.unicode() - 0x0660));
    if (c.unicode() >= 0x06F0 && c.unicode() <= 0x06F9)
        return QChar(u'0' + (c.unicode() - 0x06F0));
    return c;
}

bool leftOutOfSearch(QChar c)
{
    switch (c.category()) {
    case QChar::Mark_NonSpacing: // harakat, and the hamza and madda a decomposed seat leaves
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format: // joiners, non-joiners, direction marks
        return true;
    default:
        break;
    }
    return c == QChar(0x0640) /* tatweel */ || c == QChar(0x0621) /* hamza on no seat */;
}

QStringList wordPrefixes(const QStringList& words, int firstWord, int maxLength)
{
    QStringList prefixes;
    for (qsizetype w = firstWord; w < words.size(); ++w) {
        const QString& word = words.at(w);
        const int letters = qMin(maxLength, PatientSearchFields::codePointCount(word));
        for (int n = 1; n <= letters; ++n)
            prefixes.append(PatientSearchFields::leadingCodePoints(word, n));
    }
    return prefixes;
}

} // namespace

QString PatientSearchFields::searchKey(const QString& text)
{
    // Compatibility decomposition splits hamza seats, madda, Latin accents and presentation forms into a
    // base letter and marks; the marks are then dropped.
    const QString decomposed = text.toLower().normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (!leftOutOfSearch(c))
            folded.append(oneFormOf(c));
    }
    return folded.simplified();
}

QString PatientSearchFields::wordQueryPrefix(const QString& query)
{
    const QString key = searchKey(query);
    return leadingCodePoints(key.section(QLatin1Char(' '), 0, 0), maxPrefixLength);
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
    const QStringList typed = normalizeName(name).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QStringList folded = searchKey(name).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The first word typed is found by the name's own range; folded it is found only here.
    QStringList prefixes = wordPrefixes(typed, 1, maxPrefixLength) + wordPrefixes(folded, 0, maxPrefixLength);
    prefixes.removeDuplicates();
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
