// The messaging group (this computer's message languages, queue messages and wording) and the vital-signs
// group (the clinic's signs, their normal ranges and the condition checklist) of the settings page.

#include "branding/app_colors.h"
#include "config/clinic_features.h"
#include "l10n/locale_provider.h"
#include "l10n/message_settings_provider.h"
#include "models/vital_sign_labels.h"
#include "screens/settings/message_template_editor.h"
#include "screens/settings/settings_screen.h"
#include "screens/settings/vital_sign_settings_card.h"
#include "services/treatments/treatment_service.h"
#include "widgets/busy_button.h"
#include "widgets/confirm_dialog.h"
#include "widgets/icon_provider.h"
#include "widgets/message_bar.h"

#include <QApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace screens {

namespace settings_messaging_detail {

// Whether each message section is open, by header name ("message-kind-" plus the kind). It lives
// outside the page because rebuild() throws the headers away, and as a function-local static it
// lasts for the process, shared by every settings page opened in it.
QHash<QString, bool>& openKinds()
{
    static QHash<QString, bool> open;
    return open;
}

// A kind without a title here is shown under its raw id, so a new kind still gets a visible, if
// untranslated, chip and header until a branch is added for it.
QString kindTitle(const l10n::AppStrings& s, const QString& kind)
{
    if (kind == QLatin1String("turn"))
        return s.messageTurn();
    if (kind == QLatin1String("queued"))
        return s.messageQueued();
    if (kind == QLatin1String("followUp"))
        return s.messageFollowUp();
    if (kind == QLatin1String("rescheduled"))
        return s.messageRescheduled();
    if (kind == QLatin1String("paymentReminder"))
        return s.messagePaymentReminder();
    if (kind == QLatin1String("portalAccount"))
        return s.messagePortalAccount();
    return kind;
}

// A checkable button flips its own state before clicked is sent. A handler that only stores the
// choice therefore needs no redraw to show it; the queue chips rely on this.
QPushButton* selectableChip(const QString& text, bool selected, QWidget* parent)
{
    auto* chip = new QPushButton(text, parent);
    chip->setCheckable(true);
    chip->setProperty("variant", QStringLiteral("outlined")); // the chosen one is filled
    chip->setChecked(selected);
    return chip;
}

} // namespace settings_messaging_detail

namespace smd = settings_messaging_detail;

// Gives back three widgets that have no parent yet; group() puts them in a card, which
// buildGroups() places on the page. The handlers go through m_providers.messages at the time of
// the click instead of keeping the local reference, which ends with this call.
QList<QWidget*> SettingsScreen::buildMessaging()
{
    const l10n::AppStrings& s = m_locale.strings();
    l10n::MessageSettingsProvider& messages = *m_providers.messages;
    QList<QWidget*> rows;

    auto* languages = new QWidget;
    auto* languageColumn = new QVBoxLayout(languages);
    languageColumn->setContentsMargins(0, 0, 0, 0);
    languageColumn->addWidget(rowLabel(QStringLiteral("translate"), s.messageLanguages()));
    // With no language picked the hint explains the default instead, so the text depends on the
    // picked codes and has to be redrawn whenever they change.
    languageColumn->addWidget(hintLabel(messages.codes().isEmpty() ? s.messageLanguagesDefault() : s.messageLanguagesHint()));
    auto* languageChips = new QHBoxLayout;
    for (const auto& [code, strings] : l10n::LocaleProvider::supportedLocales()) {
        QPushButton* chip = smd::selectableChip(strings->languageName(), messages.isSelected(code), languages);
        chip->setObjectName(QStringLiteral("message-language-") + code);
        // The init-capture gives the handler its own copy of the code, as the loop's binding is
        // gone by the time of a click. The redraw follows the toggle because both the hint above
        // and the editors below depend on the picked languages. It runs inside the chip's own
        // signal, which works because rebuild() deletes the old page later, not at once.
        connect(chip, &QPushButton::clicked, this, [this, code = code] {
            m_providers.messages->toggleLanguage(code);
            rebuild();
        });
        languageChips->addWidget(chip);
    }
    languageChips->addStretch(1);
    languageColumn->addLayout(languageChips);
    rows << languages;

    auto* queue = new QWidget;
    auto* queueColumn = new QVBoxLayout(queue);
    queueColumn->setContentsMargins(0, 0, 0, 0);
    queueColumn->addWidget(rowLabel(QStringLiteral("queue"), s.messagesInQueue()));
    queueColumn->addWidget(hintLabel(s.messagesInQueueHint()));
    auto* queueChips = new QHBoxLayout;
    for (const QString& kind : l10n::MessageSettingsProvider::queueKinds()) {
        QPushButton* chip = smd::selectableChip(smd::kindTitle(s, kind), messages.isInQueue(kind), queue);
        chip->setObjectName(QStringLiteral("queue-message-") + kind);
        // No rebuild() here: the chip has already flipped itself, and no other row of this group
        // is drawn from the queue kinds.
        connect(chip, &QPushButton::clicked, this, [this, kind] { m_providers.messages->toggleQueueKind(kind); });
        queueChips->addWidget(chip);
    }
    queueChips->addStretch(1);
    queueColumn->addLayout(queueChips);
    rows << queue;

    auto* wording = new QWidget;
    auto* wordingColumn = new QVBoxLayout(wording);
    wordingColumn->setContentsMargins(0, 0, 0, 0);
    wordingColumn->addWidget(rowLabel(QStringLiteral("edit_note"), s.messageWording()));
    wordingColumn->addWidget(hintLabel(s.messageWordingHint()));
    // Worked out once per build, with the page's language as an input, so a change of that
    // language reaches the editors through the rebuild it triggers.
    const QStringList codes = messages.effectiveCodes(m_locale.languageCode());
    for (const QString& kind : l10n::MessageSettingsProvider::kinds()) {
        const QString key = QStringLiteral("message-kind-") + kind;
        auto* header = new QToolButton(wording);
        header->setObjectName(key);
        header->setText(smd::kindTitle(s, kind));
        header->setCheckable(true);
        // A section that has not been opened in this process has no entry yet and starts closed.
        header->setChecked(smd::openKinds().value(key, false));
        header->setAutoRaise(true);
        header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        header->setIcon(widgets::IconProvider::icon(QStringLiteral("expand_more"), AppColors::onSurface, 18));
        header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QFont font = header->font();
        font.setWeight(QFont::DemiBold);
        header->setFont(font);
        wordingColumn->addWidget(header);
        // Editors exist only under open sections, one for each language: with two codes and one
        // section open there are two editors, however many kinds there are.
        if (header->isChecked()) {
            for (const QString& code : codes) {
                // A code without a catalogue gives null here; the editor is then titled with the
                // bare code.
                const l10n::AppStrings* catalogue = l10n::LocaleProvider::catalogueFor(code);
                auto* editor = new MessageTemplateEditor(messages, kind, code,
                                                         catalogue ? catalogue->languageName() : code,
                                                         s.resetToDefault(), wording);
                wordingColumn->addWidget(editor);
            }
        }
        // The button has already toggled, so `open` is the new state. It is stored before the
        // redraw, because the new header reads it from openKinds().
        connect(header, &QToolButton::clicked, this, [this, key](bool open) {
            smd::openKinds().insert(key, open);
            // Closing a section disposes its editors; one still focused keeps its text on the way.
            afterFrame([this] { rebuild(); });
        });
    }
    rows << wording;
    return rows;
}

// ---- vital signs -------------------------------------------------------------------------------------------

QList<QWidget*> SettingsScreen::buildVitalSigns()
{
    // The handlers below change m_vitalSigns alone, which is this page's working copy;
    // _saveVitalSigns() is what writes it. An edit thus shows at once but counts as unsaved until
    // Save succeeds.
    const l10n::AppStrings& s = m_locale.strings();
    QList<QWidget*> rows = firstRows(Read::config);
    const bool loaded = m_configLoaded;
    rows << switchRow(QStringLiteral("settings-vital-signs-enabled"), QStringLiteral("monitor_heart"),
                      s.enableVitalSigns(), s.enableVitalSignsHint(), m_vitalSigns.enabled, loaded, [this](bool on) {
                          // Switching on has no cards to look after and redraws at once. Switching
                          // off removes the cards, so a field still being edited has to hand over
                          // its value first. Just the flag changes: the definitions and checklist
                          // items stay in m_vitalSigns and come back when it is switched on again.
                          if (on) {
                              m_vitalSigns.enabled = true;
                              rebuild();
                              return;
                          }
                          if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
                              focused->clearFocus();
                          // Put off to the next turn of the event loop, so that whatever the field
                          // does on losing the focus is done before its card goes.
                          afterFrame([this] {
                              m_vitalSigns.enabled = false;
                              rebuild();
                          });
                      });
    // Save sits under the switch, above the lists: ticking the switch adds them below it, so the button is where
    // it was and a second click there saves instead of landing on a sign's remove button.
    auto* save = new widgets::BusyButton(s.save());
    // Two other places depend on this name: the "settings-save-" prefix makes group() choose it as
    // the card's default button, and _saveVitalSigns() passes the full name to runSave().
    save->setObjectName(QStringLiteral("settings-save-vital-signs"));
    save->setIcon(widgets::IconProvider::icon(QStringLiteral("save"), AppColors::onPrimary, 18));
    save->setEnabled(loaded);
    // A redraw during a save makes a new button, so the busy look is set from the flag and not
    // carried by the old button.
    save->setBusy(m_savingVitalSigns);
    connect(save, &QPushButton::clicked, this, [this] {
        // The last typed bound reaches the settings when its field gives up the focus.
        if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
            focused->clearFocus();
        afterFrame([this] { _saveVitalSigns(); });
    });
    auto* saveRow = new QWidget;
    auto* saveLayout = new QHBoxLayout(saveRow);
    saveLayout->setContentsMargins(0, 0, 0, 0);
    saveLayout->addStretch(1);
    saveLayout->addWidget(save);
    rows << saveRow;
    if (m_vitalSigns.enabled) {
        auto* section = new QWidget;
        // Disabling the parent disables the fields and buttons inside it too, so nothing can be
        // edited until the configuration has been read.
        section->setEnabled(loaded);
        auto* column = new QVBoxLayout(section);
        column->setContentsMargins(0, 0, 0, 0);
        for (const models::VitalSignDefinition& definition : m_vitalSigns.definitions) {
            auto* card = new VitalSignSettingsCard(
                definition, s,
                [this](const models::VitalSignDefinition& changed) {
                    // In place, without a redraw: the fields keep the focus and the caret.
                    for (models::VitalSignDefinition& d : m_vitalSigns.definitions)
                        if (d.id == changed.id)
                            d = changed;
                },
                section);
            // Copied for the handlers: `definition` refers into m_vitalSigns.definitions, which an
            // edit, a removal or a reload may change before the click.
            const QString id = definition.id;
            const QString label = models::vitalSignLabel(s, definition);
            connect(card, &VitalSignSettingsCard::removeRequested, this, [this, id, label] {
                // The question waits for an answer, and the page may be destroyed meanwhile. That
                // is why `self` is tested after the question and before any member is touched.
                const QPointer<SettingsScreen> self(this);
                if (!confirmVitalRemoval(label) || !self)
                    return;
                if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
                    focused->clearFocus();
                // The removal waits as well as the redraw, so a card handing over its last value
                // still finds its definition. Removing by id, not by index, stays right even if a
                // reload has changed the list in between.
                afterFrame([this, id] {
                    m_vitalSigns.definitions.removeIf(
                        [&id](const models::VitalSignDefinition& d) { return d.id == id; });
                    rebuild();
                });
            });
            column->addWidget(card);
        }
        auto* addSign = new QPushButton(widgets::IconProvider::icon(QStringLiteral("add"), AppColors::primary, 18),
                                        s.addVitalSign(), section);
        addSign->setObjectName(QStringLiteral("settings-add-vital-sign"));
        connect(addSign, &QPushButton::clicked, this, [this] {
            // The dialog is given the signs already in the list; cancelling gives an empty
            // optional and leaves the page as it was.
            const std::optional<models::VitalSignDefinition> added
                = AddVitalSignDialog::ask(this, m_locale.strings(), m_vitalSigns.definitions);
            if (added) {
                m_vitalSigns.definitions.append(*added);
                rebuild();
            }
        });
        column->addWidget(addSign, 0, Qt::AlignLeading);
        auto* line = new QFrame(section);
        line->setFrameShape(QFrame::HLine);
        column->addWidget(line);
        column->addWidget(rowLabel(QStringLiteral("checklist"), s.checklistItems()));
        for (const models::VitalChecklistDefinition& item : m_vitalSigns.checklists) {
            auto* row = new QWidget(section);
            row->setObjectName(QStringLiteral("vital-checklist-") + item.id);
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(8, 0, 8, 0);
            auto* icon = new QLabel(row);
            icon->setPixmap(widgets::IconProvider::icon(QStringLiteral("check_box"), AppColors::primary, 18).pixmap(18, 18));
            layout->addWidget(icon);
            layout->addWidget(new QLabel(models::vitalChecklistLabel(s, item), row), 1);
            auto* remove = new QToolButton(row);
            remove->setObjectName(QStringLiteral("vital-checklist-remove"));
            remove->setIcon(widgets::IconProvider::icon(QStringLiteral("close"), AppColors::errorInk, 18));
            remove->setToolTip(s.removeItem());
            const QString id = item.id;
            const QString label = models::vitalChecklistLabel(s, item);
            connect(remove, &QToolButton::clicked, this, [this, id, label] {
                const QPointer<SettingsScreen> self(this);
                if (!confirmVitalRemoval(label) || !self)
                    return;
                // The item goes at once and only the redraw waits, unlike a sign: a checklist row
                // has no field with a value to hand over. The delay lets the remove button finish
                // its own signal first.
                m_vitalSigns.checklists.removeIf([&id](const models::VitalChecklistDefinition& c) { return c.id == id; });
                afterFrame([this] { rebuild(); });
            });
            layout->addWidget(remove);
            column->addWidget(row);
        }
        auto* addItem = new QPushButton(widgets::IconProvider::icon(QStringLiteral("add"), AppColors::primary, 18),
                                        s.addChecklistItem(), section);
        addItem->setObjectName(QStringLiteral("settings-add-checklist-item"));
        connect(addItem, &QPushButton::clicked, this, [this] {
            const std::optional<models::VitalChecklistDefinition> added
                = AddChecklistItemDialog::ask(this, m_locale.strings(), m_vitalSigns.checklists);
            if (added) {
                m_vitalSigns.checklists.append(*added);
                rebuild();
            }
        });
        column->addWidget(addItem, 0, Qt::AlignLeading);
        rows << section;
    }
    return rows;
}

// True means go ahead. When askToRemoveVital is set, its answer is taken and no dialog opens.
bool SettingsScreen::confirmVitalRemoval(const QString& label)
{
    const l10n::AppStrings& s = m_locale.strings();
    if (askToRemoveVital)
        return askToRemoveVital(label);
    return widgets::ConfirmDialog::ask(this, s.removeItem(), label + QStringLiteral("\n\n") + s.vitalRemoveConfirm(),
                                       s.cancel(), s.removeItem(), s.direction(), widgets::ConfirmDialog::Style::Destructive);
}

// Checks first, then writes a copy, then records what was written. The two validation refusals
// show a message and leave the group unsaved, which saveThenLeave() relies on to keep the page
// open.
QCoro::Task<void> SettingsScreen::_saveVitalSigns()
{
    // Without a finished read the page would store values that did not come from the database; the
    // second test keeps a second click from starting another write during the first.
    if (!m_configLoaded || m_savingVitalSigns)
        co_return;
    // A bound typed that is not a number is kept out of the settings: Save says so instead of storing the old one.
    for (const VitalSignSettingsCard* card : findChildren<VitalSignSettingsCard*>()) {
        // Only cards on the current page are found, because rebuild() detaches the old page from
        // the scroll area. With the signs switched off there are no cards, so nothing is refused
        // here.
        if (const QString refusal = card->refusal(); !refusal.isEmpty()) {
            widgets::MessageBar::showError(this, refusal);
            co_return;
        }
    }
    for (const models::VitalSignDefinition& d : m_vitalSigns.definitions) {
        // Compared only when both bounds are set: 40 to 36 is refused, 37 to 37 passes, and a sign
        // with one bound passes. The first bad range ends the save, before anything is written.
        if (d.normalMin && d.normalMax && *d.normalMin > *d.normalMax) {
            widgets::MessageBar::showError(this, m_locale.strings().normalRangeInvalid());
            co_return;
        }
    }
    // A copy, so edits made while the write is running do not slip into it.
    const models::VitalSignsSettings settings = m_vitalSigns;
    const services::TreatmentService treatments(m_database);
    // Captures by value. The function object stays in this coroutine's frame through the wait, so
    // the service and the settings outlive the page if it closes.
    const std::function<QCoro::Task<void>()> write = [treatments, settings] {
        return treatments.saveVitalSignsSettings(settings);
    };
    const QString button = QStringLiteral("settings-save-vital-signs");
    const QString log = QStringLiteral("[settings] vital signs write failed: ");
    // Taken before the wait, to match what is sent. If a bound is sent as 37 and changed to 38
    // meanwhile, m_saved gets 37 and the group still counts as unsaved.
    const cloud::Value written = shownValues(SavedGroup::vitalSigns);
    const QPointer<SettingsScreen> self(this);
    // The order of the two operands matters: `self` is read after the wait, when the page may be
    // gone. A failed save leaves the old snapshot, so the changes remain unsaved.
    if (co_await runSave(&m_savingVitalSigns, button, log, write) && self)
        m_saved.insert(SavedGroup::vitalSigns, written);
}

} // namespace screens
