#include "l10n/app_strings.h"

#include "l10n/catalogue_table.h"
#include "l10n/placeholder_fill.h"

namespace l10n {

namespace {

QString fromTable(Language language, int key)
{
    const std::u16string_view cell = CatalogueTable::cell(language, key);
    // The table is compiled in and lives as long as the process: the strings point at it without a copy.
    return QString::fromRawData(reinterpret_cast<const QChar*>(cell.data()), qsizetype(cell.size()));
}

// A text chosen by value keeps its wordings in one cell, separated by '|'.
QStringView piece(const QString& cell, int index)
{
    qsizetype start = 0;
    for (int i = 0; i < index; ++i)
        start = cell.indexOf(u'|', start) + 1;
    const qsizetype end = cell.indexOf(u'|', start);
    return QStringView(cell).mid(start, end < 0 ? -1 : end - start);
}

int pieceCount(const QString& cell)
{
    return int(cell.count(u'|')) + 1;
}

// "one|other": the first wording for exactly 1 (when the language has one), else the second.
QString countForm(const QString& cell, QStringView argument, int count)
{
    const bool singular = count == 1 && pieceCount(cell) == 2;
    const QStringView wording = pieceCount(cell) == 2 ? piece(cell, singular ? 0 : 1) : QStringView(cell);
    return fillPlaceholders(wording, {{argument, QString::number(count)}});
}

} // namespace

AppStrings::AppStrings(Language language) : m_language(language)
{
    m_texts.reserve(kTextKeyCount);
    for (int key = 0; key < kTextKeyCount; ++key)
        m_texts.push_back(fromTable(language, key));
    m_direction = text(TextKey::direction) == u"rtl" ? Qt::RightToLeft : Qt::LeftToRight;
    const QString days = text(TextKey::weekdayNamesShort);
    for (int i = 0; i < 7; ++i)
        m_weekdays.append(piece(days, i).toString());
}

AppStrings::~AppStrings() = default;

QString AppStrings::followUpInMonths(int months) const
{
    return countForm(text(TextKey::followUpInMonths), u"months", months);
}

QString AppStrings::daysLate(int days) const
{
    return countForm(text(TextKey::daysLate), u"days", days);
}

QString AppStrings::queueFollowUpHint(int daysSinceLastPaidVisit, int freeRevisitDays) const
{
    enum { Yesterday, DaysAgo, Today, Window };
    const QString cell = text(TextKey::queueFollowUpHint);
    QString hint;
    if (daysSinceLastPaidVisit == 1)
        hint = piece(cell, Yesterday).toString();
    else if (daysSinceLastPaidVisit > 1)
        hint = fillPlaceholders(piece(cell, DaysAgo),
                                {{u"daysSinceLastPaidVisit", QString::number(daysSinceLastPaidVisit)}});
    else
        hint = piece(cell, Today).toString();
    return hint + fillPlaceholders(piece(cell, Window), {{u"freeRevisitDays", QString::number(freeRevisitDays)}});
}

} // namespace l10n
