/*
 * Edits one message wording and hands it to the shared message settings without a save button.
 * Losing the focus, or being destroyed with it, stores the text; the settings' change signal in
 * turn decides whether the reset button is shown. The settings are held by reference and used as
 * late as the destructor, so they must outlive the editor.
 */
#include "screens/settings/message_template_editor.h"

#include "branding/app_colors.h"
#include "l10n/locale_provider.h"
#include "l10n/message_settings_provider.h"
#include "widgets/icon_provider.h"
#include "widgets/reading_direction.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

namespace screens {

MessageTemplateEditor::MessageTemplateEditor(l10n::MessageSettingsProvider& messages, const QString& kind,
                                             const QString& code, const QString& heading, const QString& resetText,
                                             QWidget* parent)
    : QWidget(parent), m_messages(messages), m_kind(kind), m_code(code), m_field(new QPlainTextEdit(this)),
      m_reset(new QPushButton(resetText, this))
{
    setObjectName(QStringLiteral("message-template-") + kind + QLatin1Char('-') + code);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    auto* headingRow = new QHBoxLayout;
    auto* label = new QLabel(heading, this);
    QFont font = label->font();
    font.setPointSizeF(13);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::mutedText.name(QColor::HexArgb)));
    headingRow->addWidget(label, 1);
    m_reset->setFlat(true);
    m_reset->setIcon(widgets::IconProvider::icon(QStringLiteral("restart_alt"), AppColors::primary, 16));
    headingRow->addWidget(m_reset);
    column->addLayout(headingRow);
    // A wording often opens with a placeholder ("{patientName} ..."): its Latin letters would turn an Arabic or
    // Kurdish wording's paragraphs left to right. The field reads in the direction of the wording's language.
    const l10n::AppStrings* language = l10n::LocaleProvider::catalogueFor(code);
    // An unknown language code has no catalogue; the field then follows the direction of the
    // widget itself.
    const Qt::LayoutDirection direction = language ? language->direction() : layoutDirection();
    if (direction == Qt::LeftToRight)
        widgets::makeLeftToRightField(m_field, widgets::LtrField::wording);
    QTextOption option = m_field->document()->defaultTextOption();
    option.setTextDirection(direction);
    m_field->document()->setDefaultTextOption(option);
    m_field->setPlainText(m_messages.templateFor(kind, code));
    // Between two and six lines high, plus 16 pixels for the frame and margins: at a line spacing
    // of 20 that is 56 to 136. Longer wordings scroll.
    m_field->setMinimumHeight(m_field->fontMetrics().lineSpacing() * 2 + 16);
    m_field->setMaximumHeight(m_field->fontMetrics().lineSpacing() * 6 + 16);
    m_field->installEventFilter(this);
    column->addWidget(m_field);
    connect(&m_messages, &l10n::MessageSettingsProvider::changed, this, &MessageTemplateEditor::refreshReset);
    connect(m_reset, &QPushButton::clicked, this, [this] {
        // Must come first: losing the focus stores the typed text, and the reset then discards it.
        // The other way round, the old text would be stored again after the reset.
        m_field->clearFocus();
        m_messages.resetTemplate(m_kind, m_code);
        m_field->setPlainText(l10n::MessageSettingsProvider::defaultTemplate(m_kind, m_code));
    });
    refreshReset();
}

// The field still exists here, as child widgets are deleted later by the base class. The filter
// goes first, so the save below is the last one.
MessageTemplateEditor::~MessageTemplateEditor()
{
    m_field->removeEventFilter(this);
    if (m_field->hasFocus())
        save();
}

bool MessageTemplateEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::FocusOut)
        save();
    // The event is passed on, so the field still handles its own loss of focus.
    return QWidget::eventFilter(watched, event);
}

void MessageTemplateEditor::save()
{
    m_messages.setTemplate(m_kind, m_code, m_field->toPlainText());
}

// Asks the settings afresh on each change, whichever wording it was about.
void MessageTemplateEditor::refreshReset()
{
    m_reset->setVisible(m_messages.isEdited(m_kind, m_code));
}

} // namespace screens
