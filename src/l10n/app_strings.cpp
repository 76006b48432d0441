#include "l10n/app_strings.h"

#include "l10n/catalogue_table.h"
#include "l10n/text_forms.h"

namespace l10n {

AppStrings::AppStrings(Language language) : m_language(language)
{
    m_texts.reserve(kTextKeyCount);
    for (int key = 0; key < kTextKeyCount; ++key) {
        const std::u16string_view cell = CatalogueTable::cell(language, key);
        // The table is compiled in and outlives every catalogue: the strings point at it without a copy.
        m_texts.push_back(QString::fromRawData(reinterpret_cast<const QChar*>(cell.data()), qsizetype(cell.size())));
    }
    m_direction = text(TextKey::direction) == u"rtl" ? Qt::RightToLeft : Qt::LeftToRight;
    const QString days = text(TextKey::weekdayNamesShort);
    for (int i = 0; i < 7; ++i)
        m_weekdays.append(textPiece(days, i).toString());
}

AppStrings::~AppStrings() = default;

} // namespace l10n
