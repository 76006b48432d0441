// THE INPUT AUDIT (CTest "input_audit").
//
// Every screen and dialog of the layout audit's list (audited_screens.cpp), and the money dialogs opened from
// the money page, is opened on the audit's clinic; every field that takes a number (marked by
// widgets::markNumberField) gets each text of kTexts typed into it and its Save pressed. The audit fails when
//   - a text the field refuses changes a stored document, or is taken by a dialog that closes with it;
//   - no message is shown for a refused text (a red line, a field's error or a red message bar, or any text
//     that names the field); an empty field whose Save stays off needs none;
//   - a valid number is refused with a message naming the field;
//   - a visible field that takes only digits is not marked, so the audit cannot reach it.
// Run one entry alone with ORVANE_INPUT_AUDIT_ONLY=<name> in the environment.

#include "support/test_registry.h"
#include "support/wait_for.h"
#include "ui_audit/audit_clinic.h"
#include "ui_audit/audited_screen.h"

#include "platform/cloud/collection_ref.h"
#include "screens/money/purchases_screen.h"
#include "screens/queue/end_of_session_dialog.h"
#include "screens/settings/settings_group_card.h"
#include "screens/settings/settings_screen.h"
#include "screens/settings/vital_sign_settings_card.h"
#include "services/backup/backup_service.h"
#include "services/money/sale_service.h"
#include "services/treatments/treatment_service.h"
#include "utils/typed_number.h"
#include "widgets/message_bar.h"
#include "widgets/money/expense_dialog.h"
#include "widgets/money/sale_dialog.h"
#include "widgets/text_field.h"
#include "widgets/treatments/add_treatment_dialog.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDoubleValidator>
#include <QElapsedTimer>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

using uiaudit::AuditClinic;
using uiaudit::AuditedScreen;

namespace {

// What is typed into every number field: letters, a negative, an exponent beyond any double, the non-finite
// words, a number too large to be exact, Arabic-Indic and Extended Arabic-Indic digits (123), a decimal comma,
// nothing, and spaces.
const QStringList kTexts = { QStringLiteral("abc"), QStringLiteral("-1"), QStringLiteral("1e309"),
    QStringLiteral("inf"), QStringLiteral("nan"), QStringLiteral("99999999999999999999999"), QStringLiteral("١٢٣"),
    QStringLiteral("۱۲۳"), QStringLiteral("12,5"), QString(), QStringLiteral("   ") };

// Lets the screen run what typing and saving started: the embedded database answers through the event queue.
void runFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Every stored document of the clinic, by path, as the backup writes it.
QMap<QString, QByteArray> storedDocuments(const cloud::Database& db)
{
    QMap<QString, QByteArray> all;
    const auto add = [&all](const cloud::QuerySnapshot& snapshot) {
        for (const cloud::DocumentSnapshot& doc : snapshot.docs())
            all.insert(doc.path(), services::BackupService::encode(cloud::Value(doc.data())));
    };
    for (const QString& name : services::BackupService::collections())
        add(testing_support::waitFor(db.collection(name).get()));
    for (const QString& name : services::BackupService::collectionGroups())
        add(testing_support::waitFor(db.collectionGroup(name).get()));
    return all;
}

bool isMarked(const QLineEdit* field)
{
    return field->property("numberLabel").isValid();
}

utils::NumberRule ruleOf(const QLineEdit* field)
{
    utils::NumberRule rule;
    rule.minimum = field->property("numberMinimum").toDouble();
    rule.maximum = field->property("numberMaximum").toDouble();
    rule.whole = field->property("numberWhole").toBool();
    if (field->property("numberEmptyTaken").toBool())
        rule.whenEmpty = 0;
    return rule;
}

// The marked fields a person can reach, one of each kind (the same label and name: the cards of a list).
QList<QLineEdit*> numberFields(QWidget* window)
{
    QList<QLineEdit*> fields;
    QSet<QString> kinds;
    for (QLineEdit* field : window->findChildren<QLineEdit*>()) {
        const QString kind = field->objectName() + QLatin1Char('|') + field->property("numberLabel").toString();
        if (isMarked(field) && field->isVisible() && !kinds.contains(kind)) {
            kinds.insert(kind);
            fields << field;
        }
    }
    return fields;
}

// Fields that take only digits but were not marked: the audit cannot know their Save, so they are faults.
QStringList unmarkedNumberFields(QWidget* window)
{
    QStringList names;
    const Qt::InputMethodHints numeric = Qt::ImhDigitsOnly | Qt::ImhFormattedNumbersOnly;
    for (const QLineEdit* field : window->findChildren<QLineEdit*>()) {
        if (!field->isVisible() || isMarked(field) || qobject_cast<const QAbstractSpinBox*>(field->parentWidget()))
            continue;
        const bool digits = (field->inputMethodHints() & numeric)
            || qobject_cast<const QIntValidator*>(field->validator())
            || qobject_cast<const QDoubleValidator*>(field->validator());
        if (digits)
            names << (field->objectName().isEmpty() ? field->placeholderText() : field->objectName());
    }
    return names;
}

bool isRed(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (w->styleSheet().contains(QLatin1String("9C1C1C"), Qt::CaseInsensitive))
            return true;
        if (w->isWindow())
            break;
    }
    return false;
}

// The messages a person sees in the window: red lines, fields' error lines, the message bar (failures only),
// and any line naming the field.
QStringList messagesShown(QWidget* window, const QString& label)
{
    QStringList shown;
    for (const QLabel* text : window->findChildren<QLabel*>()) {
        if (!text->isVisible() || text->text().isEmpty())
            continue;
        const bool fieldError = text->property("textStyle").toString() == QLatin1String("error");
        if (isRed(text) || fieldError || (!label.isEmpty() && text->text().contains(label)))
            shown << text->text();
    }
    widgets::MessageBar* bar = widgets::MessageBar::current(window);
    if (bar && bar->isVisible() && bar->kind() == widgets::MessageBar::Kind::Error)
        shown << bar->text();
    return shown;
}

QPushButton* buttonNamed(QWidget* window, const QString& name)
{
    return name.isEmpty() ? nullptr : window->findChild<QPushButton*>(name);
}

// A screen or dialog of the input audit: the layout audit's entry, what is done before typing (the fields
// around the number that its Save needs, a switch that shows the field), and for a dialog opened by an action
// of a screen, that action (the dialog is then audited while the action waits for it).
struct InputEntry {
    AuditedScreen screen;
    std::function<void(AuditClinic&, QWidget*)> prepare = {};
    std::function<void(AuditClinic&, QWidget*)> opensDialog = {};
};

template <typename T> T* inside(QWidget* shown)
{
    if (auto* self = qobject_cast<T*>(shown))
        return self;
    return shown->findChild<T*>();
}

void typeInto(QWidget* window, const QString& name, const QString& text)
{
    if (auto* field = window->findChild<widgets::TextField*>(name))
        field->setText(text);
    else if (auto* line = window->findChild<QLineEdit*>(name))
        line->setText(text);
}

void openSettingsGroups(AuditClinic&, QWidget* shown)
{
    auto* settings = inside<screens::SettingsScreen>(shown);
    if (!settings)
        return;
    QElapsedTimer clock;
    clock.start();
    while (settings->isLoading() && clock.elapsed() < 5000)
        runFor(10);
    const auto expand = [settings] {
        for (const QString& id : settings->groupIds())
            settings->group(id)->setExpanded(true);
        runFor(30);
    };
    expand();
    for (const char* name : { "settings-revisit-free-toggle", "settings-vital-signs-enabled" }) {
        if (auto* on = settings->findChild<QCheckBox*>(QLatin1String(name)); on && !on->isChecked())
            on->click();
        runFor(30);
    }
    expand();
}

void fillPatient(AuditClinic&, QWidget* shown)
{
    typeInto(shown, QStringLiteral("patientName"), QStringLiteral("Audit Patient"));
    typeInto(shown, QStringLiteral("patientPhone"), QStringLiteral("07701234567"));
}

// Names every item line and prices the lines not priced yet.
void fillItems(QWidget* shown)
{
    const QList<QLineEdit*> all = shown->findChildren<QLineEdit*>();
    for (QLineEdit* field : all) {
        if (field->parentWidget() && field->parentWidget()->objectName() == QLatin1String("itemRow")) {
            if (!isMarked(field))
                field->setText(QStringLiteral("Crown"));
            else if (field->text().trimmed().isEmpty())
                field->setText(QStringLiteral("1000"));
        }
    }
}

void fillSale(AuditClinic& c, QWidget* shown)
{
    for (QLineEdit* field : shown->findChildren<QLineEdit*>()) {
        if (field->placeholderText() == c.strings().customerName())
            field->setText(QStringLiteral("Audit Patient"));
    }
    for (QPushButton* chip : shown->findChildren<QPushButton*>()) {
        if (chip->property("method").toString() == QLatin1String("installments"))
            chip->click();
    }
    fillItems(shown);
}

QWidget* inShellMoney(AuditClinic& c)
{
    for (const AuditedScreen& screen : uiaudit::auditedScreens()) {
        if (screen.name == QLatin1String("money-sales")) {
            QWidget* shell = screen.open(c);
            screen.act(c, shell);
            return shell;
        }
    }
    return nullptr;
}

// What an entry of the layout audit's list needs before its number fields can be saved.
std::function<void(AuditClinic&, QWidget*)> preparing(const QString& name)
{
    if (name == QLatin1String("settings"))
        return openSettingsGroups;
    if (name == QLatin1String("add-patient") || name == QLatin1String("edit-patient"))
        return fillPatient;
    if (name == QLatin1String("end-of-session"))
        return [](AuditClinic&, QWidget* shown) {
            if (auto* session = qobject_cast<screens::EndSessionDialog*>(shown))
                session->editAmountButton()->click();
        };
    if (name == QLatin1String("add-treatment"))
        return [](AuditClinic&, QWidget* shown) {
            if (auto* add = qobject_cast<widgets::AddTreatmentDialog*>(shown))
                add->pickProcedure(services::TreatmentService::mergeDentalCatalog({}).first());
        };
    if (name == QLatin1String("booking"))
        return [](AuditClinic&, QWidget* shown) {
            typeInto(shown, QStringLiteral("bookingTitleField"), QStringLiteral("Audit"));
        };
    if (name == QLatin1String("add-vital-sign"))
        return [](AuditClinic&, QWidget* shown) {
            if (auto* add = qobject_cast<screens::AddVitalSignDialog*>(shown))
                add->nameField()->setText(QStringLiteral("Glucose"));
        };
    return {};
}

const QList<InputEntry>& inputEntries()
{
    static const QList<InputEntry> entries = [] {
        QList<InputEntry> list;
        for (const AuditedScreen& screen : uiaudit::auditedScreens())
            list.append({ screen, preparing(screen.name) });
        // The money page's dialogs, opened over a plain window or from the page itself.
        list.append({ { QStringLiteral("sale"), AuditedScreen::dialog,
                          [](AuditClinic& c) -> QWidget* {
                              return new widgets::SaleDialog(
                                  c.strings(), QStringLiteral("IQD"), c.admin.id, std::nullopt, c.db, c.host());
                          } },
            fillSale });
        list.append({ { QStringLiteral("expense"), AuditedScreen::dialog,
                          [](AuditClinic& c) -> QWidget* {
                              return new widgets::ExpenseDialog(
                                  c.strings(), QStringLiteral("IQD"), c.admin.id, std::nullopt, c.host());
                          } },
            [](AuditClinic&, QWidget* shown) { fillItems(shown); } });
        // The sale is chosen once the page shows, before the dialog is asked for: reads answer later than
        // the call, and the audit looks for the dialog from the first turn of the event loop on.
        const auto chooseOwingSale = [](AuditClinic& c, QWidget* shown) {
            auto* money = inside<screens::PurchasesScreen>(shown);
            const QList<models::Sale> owing
                = testing_support::waitFor(services::SaleService(c.db).allOutstandingSales());
            if (!money || owing.isEmpty())
                return;
            QElapsedTimer clock;
            clock.start();
            while (money->isLoading() && clock.elapsed() < 5000)
                runFor(10);
            money->select(owing.first().id);
        };
        list.append({ { QStringLiteral("record-payment"), AuditedScreen::window, inShellMoney, chooseOwingSale }, {},
            [](AuditClinic&, QWidget* shown) {
                if (auto* money = inside<screens::PurchasesScreen>(shown))
                    testing_support::waitFor(money->collectOnSelected());
            } });
        return list;
    }();
    return entries;
}

} // namespace

class InputAuditTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_clinic.open();
        m_clinic.useLanguage(QStringLiteral("en"));
        m_clinic.setHostSize(QSize(1280, 800));
    }
    void cleanupTestCase() { m_clinic.close(); }

    // Every number field of every screen and dialog, with every text of the table.
    void everyNumberFieldRefusesWhatIsNoNumber()
    {
        const QString only = qEnvironmentVariable("ORVANE_INPUT_AUDIT_ONLY");
        QStringList faults;
        int fieldsSeen = 0;
        for (const InputEntry& entry : inputEntries()) {
            if (!only.isEmpty() && entry.screen.name != only)
                continue;
            m_clinic.useEdition(entry.screen.dental);
            const QStringList fieldNames = discover(entry, &faults);
            fieldsSeen += int(fieldNames.size());
            for (int index = 0; index < fieldNames.size(); ++index) {
                for (const QString& text : kTexts)
                    attempt(entry, index, text, &faults);
            }
        }
        qInfo().noquote()
            << QStringLiteral("input audit: %1 number fields, %2 texts each").arg(fieldsSeen).arg(kTexts.size());
        QVERIFY(fieldsSeen > 0);
        QVERIFY2(faults.isEmpty(), qPrintable(QLatin1Char('\n') + faults.join(QLatin1Char('\n'))));
    }

private:
    // Opens the entry, runs body on what shows (for a dialog an action opens: on that dialog, inside the
    // action), then closes it.
    void withShown(const InputEntry& entry, const std::function<void(QWidget*)>& body)
    {
        std::unique_ptr<QWidget> window(entry.screen.open(m_clinic));
        window->show();
        runFor(30);
        if (entry.screen.act)
            entry.screen.act(m_clinic, window.get());
        runFor(30);
        if (!entry.opensDialog) {
            if (entry.prepare)
                entry.prepare(m_clinic, window.get());
            runFor(30);
            body(window.get());
            widgets::MessageBar::clear(window.get());
            return;
        }
        bool reached = false;
        QTimer::singleShot(0, [&] {
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < 5000) {
                for (QWidget* top : QApplication::topLevelWidgets()) {
                    auto* dialog = qobject_cast<QDialog*>(top);
                    if (!dialog || !dialog->isVisible() || dialog == window.get())
                        continue;
                    reached = true;
                    const QPointer<QDialog> guarded(dialog);
                    if (entry.prepare)
                        entry.prepare(m_clinic, dialog);
                    body(dialog);
                    if (guarded && guarded->isVisible())
                        guarded->reject();
                    return;
                }
                runFor(10);
            }
        });
        entry.opensDialog(m_clinic, window.get());
        runFor(30);
        if (!reached)
            qWarning().noquote() << entry.screen.name << "opened no dialog";
    }

    QStringList discover(const InputEntry& entry, QStringList* faults)
    {
        QStringList names;
        withShown(entry, [&](QWidget* shown) {
            for (const QLineEdit* field : numberFields(shown))
                names << field->property("numberLabel").toString();
            for (const QString& unmarked : unmarkedNumberFields(shown))
                *faults << QStringLiteral("%1: number field %2 does not read through the number reader")
                               .arg(entry.screen.name, unmarked);
        });
        return names;
    }

    void attempt(const InputEntry& entry, int index, const QString& text, QStringList* faults)
    {
        withShown(entry, [&](QWidget* shown) {
            const QList<QLineEdit*> fields = numberFields(shown);
            if (index >= fields.size())
                return;
            QLineEdit* field = fields.at(index);
            const QPointer<QLineEdit> guardedField(field);
            const QString label = field->property("numberLabel").toString();
            const QString where = QStringLiteral("%1, %2, \"%3\"").arg(entry.screen.name, label, text);
            QPointer<QDialog> dialog = qobject_cast<QDialog*>(shown);
            const QMap<QString, QByteArray> before = storedDocuments(m_clinic.db);
            field->setText(text);
            runFor(20);
            // What the field holds (a field of two digits keeps two) as the one reader reads it.
            const utils::TypedNumber expected = utils::readTypedNumber(field->text(), ruleOf(field));
            QPushButton* save = buttonNamed(shown, field->property("numberSave").toString());
            const bool saveOff = save && (!save->isEnabled() || !save->isVisible());
            // A save that lands may open what follows it (the new patient's portal login): that is closed as
            // the person would close it, or its own loop would hold the audit.
            QList<QDialog*> openBefore;
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (auto* open = qobject_cast<QDialog*>(top); open && open->isVisible())
                    openBefore << open;
            }
            QTimer closer;
            QObject::connect(&closer, &QTimer::timeout, [&openBefore] {
                for (QWidget* top : QApplication::topLevelWidgets()) {
                    auto* followed = qobject_cast<QDialog*>(top);
                    if (followed && followed->isVisible() && !openBefore.contains(followed))
                        followed->reject();
                }
            });
            closer.start(5);
            if (save && !saveOff)
                save->click();
            runFor(150);
            closer.stop();
            // A page that follows what is stored shows a saved value again in fields of its own.
            if (!guardedField) {
                const QList<QLineEdit*> again = numberFields(shown);
                if (index >= again.size())
                    return;
                field = again.at(index);
            }
            const bool accepted = dialog && dialog->result() == QDialog::Accepted;
            const QStringList messages = dialog && !dialog->isVisible() ? QStringList() : messagesShown(shown, label);
            if (expected.ok()) {
                if ((text == kTexts.at(6) || text == kTexts.at(7)) && field->text() == text) {
                    if (expected.value != 123)
                        *faults << where + QStringLiteral(": read as %1, not 123").arg(expected.value);
                }
                for (const QString& message : messages) {
                    if (message.contains(label) && message.contains(QLatin1Char(':')) && !accepted)
                        *faults << where + QStringLiteral(": a valid number refused: ") + message;
                }
                return;
            }
            if (accepted)
                *faults << where + QStringLiteral(": the dialog closed with a text its field refuses");
            if (storedDocuments(m_clinic.db) != before)
                *faults << where + QStringLiteral(": a stored document changed without a valid number typed");
            const bool nothingToSay = expected.refusal == utils::NumberRefusal::empty && saveOff;
            if (messages.isEmpty() && !nothingToSay)
                *faults << where + QStringLiteral(": no message for a refused text");
        });
    }

    AuditClinic m_clinic;
};

ORVANE_TEST(InputAuditTest)
#include "input_audit_test.moc"
