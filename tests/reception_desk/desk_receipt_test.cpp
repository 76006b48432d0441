/*
 * Follows money taken at the desk up to the printed receipt, through the real widgets and with a
 * print host that writes a PDF to a chosen path. The handler for a dialog is set up before the
 * click that opens it, so the handlers are nested in the order the dialogs appear: collect sheet,
 * amount, receipt question. A timer closes the sheet once the answer has had its effect, and the
 * test then checks the ledger, the side panel and the file. Reading the PDF back needs the poppler
 * tools; without them the text checks are skipped.
 */
#include "desk_fixture.h"
#include "l10n/locale_provider.h"
#include "screens/queue/queue_screen.h"
#include "support/dialogs.h"
#include "support/wait_for.h"
#include "support/test_registry.h"
#include "theme/app_theme.h"
#include "widgets/confirm_dialog.h"
#include "widgets/message_bar.h"
#include "widgets/money/collect_total_dialog.h"
#include "widgets/money/patient_collect_sheet.h"
#include "widgets/money/procedure_receipt.h"
#include "widgets/print/print_dialog_host.h"
#include "widgets/queue/queue_patient_panel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <stdexcept>

using screens::QueueScreen;
using testing_support::onNextDialog;
using namespace desktest;

namespace {

// The print dialog as a person uses it to keep a PDF: "print to file" into a chosen path, written by the
// desktop host's own file output. It can also refuse, as a print service does.
class ReceiptFilePrintHost final : public services::PrintHost {
public:
    // Must be set before the print starts, since choose copies it into the choice that print
    // receives.
    QString outputFile;
    bool refuse = false;
    // Filled by choose, so an empty list means that no printer was ever asked for, and a refused
    // job is still listed.
    QStringList jobNames;

    // Answers at once in place of a dialog, keeping the page format it was offered.
    QCoro::Task<std::optional<services::PrintChoice>> choose(QString jobName, pdf::PdfPageFormat initial) override
    {
        jobNames.append(jobName);
        co_return services::PrintChoice{initial, QString(), outputFile, 1};
    }
    QCoro::Task<void> print(QByteArray pdf, services::PrintChoice choice, QString jobName) override
    {
        // Thrown inside a coroutine, the error reaches the caller when it awaits the task, as a
        // failing printer's would.
        if (refuse)
            throw std::runtime_error("the print service refused the job");
        // The temporary host lives until the awaited print has finished, because a temporary lasts
        // to the end of the full co_await expression.
        co_await widgets::PrintDialogHost().print(pdf, choice, jobName);
    }
};

QString receiptText(const QString& path)
{
    QProcess p;
    // The final "-" sends the text to standard output, and -layout keeps the columns of the page
    // together. If the tool cannot start the result is empty, so callers look for it first.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// isVisibleTo asks whether the button would show if the panel did, so a hidden button with the
// same text is passed over. A null result means not there yet, which the tests use as a wait
// condition.
QPushButton* panelButton(widgets::QueuePatientPanel* panel, const QString& text)
{
    for (QPushButton* b : panel->findChildren<QPushButton*>()) {
        if (b->text() == text && b->isVisibleTo(panel))
            return b;
    }
    return nullptr;
}

} // namespace

// Money taken at the desk ends with the offer of a printed receipt of the procedures it paid.
class DeskReceiptTest : public QObject {
    Q_OBJECT

private slots:
    void init() { resetSwitches(); }
    void cleanup() { resetSwitches(); }

    // Not a check: the offer and the printed receipt, in English and Arabic, for a person to look at.
    void receiptScreenshots()
    {
        const QString folder =
            QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots/reception_desk");
        QDir().mkpath(folder);
        models::Treatment crown;
        crown.id = QStringLiteral("t1");
        crown.procedureName = QStringLiteral("Crown");
        crown.price = 40000;
        // Paid only in part, so the picture also has an amount left to show: 40000 less 25000 is
        // 15000.
        crown.paidAmount = 25000;
        crown.status = models::TreatmentStatus::completed;
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("ar")}) {
            const l10n::AppStrings* strings = l10n::LocaleProvider::catalogueFor(language);
            // Applied before the window is made, so the window and the question are built with the
            // theme of the language.
            theme::AppTheme::apply(theme::AppTheme::themeFor(language));
            auto host = std::make_shared<ReceiptFilePrintHost>();
            host->outputFile = folder + QStringLiteral("/receipt_%1.pdf").arg(language);
            QWidget window;
            window.resize(800, 500);
            window.show();
            // Set up before the offer is made, since the offer waits for an answer. The picture is
            // taken before the click, because the click closes the question. The path and the
            // language are captured by value, as the handler runs later.
            onNextDialog<widgets::ConfirmDialog>([folder, language](widgets::ConfirmDialog* question) {
                question->grab().save(folder + QStringLiteral("/receipt_offer_%1.png").arg(language));
                QTest::mouseClick(question->confirmButton(), Qt::LeftButton);
            });
            testing_support::waitFor(widgets::offerProcedureReceipt(
                &window, strings, services::ShareService(host, services::ShareDesktop{}),
                {QStringLiteral("IQD"), 36, QStringLiteral("Pari Aziz"), {crown}}, QStringLiteral("[test]")));
            QVERIFY(QFile::exists(host->outputFile));
            // Without the tool only the PDF is kept. With -singlefile the picture gets no page
            // number in its name, so it becomes receipt_en.png or receipt_ar.png.
            if (!QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
                QProcess::execute(QStringLiteral("pdftoppm"),
                                  {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"),
                                   QStringLiteral("-singlefile"), host->outputFile,
                                   folder + QStringLiteral("/receipt_%1").arg(language)});
        }
    }

    // There is no row for declined and refusing together: a declined offer never reaches the
    // printer, so its refusal could not matter.
    void collectingOffersTheReceipt_data()
    {
        QTest::addColumn<bool>("print");
        QTest::addColumn<bool>("refuse");
        QTest::newRow("printed to a file") << true << false;
        QTest::newRow("declined") << false << false;
        QTest::newRow("printer refuses") << true << true;
    }

    void collectingOffersTheReceipt()
    {
        QFETCH(bool, print);
        QFETCH(bool, refuse);
        Clinic c = openClinic(QStringLiteral("receptionist"), true);
        const QString patient = moneytest::newPatientId();
        cloudtest::await(c.db.doc(QStringLiteral("patients/") + patient)
                             .set({{QStringLiteral("fullName"), QStringLiteral("Pari Aziz")},
                                   {QStringLiteral("dateOfBirth"), QStringLiteral("1990-05-01")}}));
        // The fields of the line are separated by spaces, so a no-break space holds the two parts
        // of the name together as one field.
        putEntry(c.db, QStringLiteral("p Pari\u00a0Aziz in_progress queue 1 ") + patient);
        // The last number is what was paid before. The crown leaves 30000 open and the inlay
        // another 30000, which makes the 60000 waited for below.
        moneytest::putTreatment(c.db, patient, QStringLiteral("crown 40000 0 10000"));
        moneytest::putTreatment(c.db, patient, QStringLiteral("inlay 30000"));
        // Already paid: not part of what this collection paid, so not on its receipt.
        moneytest::putTreatment(c.db, patient, QStringLiteral("scaling 5000 0 5000"));

        // The folder is deleted with everything in it when the function ends, so each row starts
        // without a receipt file.
        QTemporaryDir folder;
        auto host = std::make_shared<ReceiptFilePrintHost>();
        host->outputFile = folder.filePath(QStringLiteral("receipt.pdf"));
        host->refuse = refuse;
        l10n::LocaleProvider locale;
        locale.setLocale(QStringLiteral("en"));
        QWidget window;
        window.resize(1366, 720);
        // The window owns the screen and deletes it.
        auto* desk = new QueueScreen(c.user, locale, c.db, 0, {}, &window);
        desk->setGeometry(0, 0, 1366, 720);
        desk->setShareService(services::ShareService(host, services::ShareDesktop{}));
        window.show();
        WAIT_FOR(settled(*desk->controller()) && desk->controller()->dayEntries().size() == 1);
        desk->controller()->select(QStringLiteral("p"));
        // The button is waited for as well as the amount, because the click further down needs a
        // button that is really there.
        WAIT_FOR(desk->controller()->outstandingOf(patient) == 60000.0
                 && panelButton(desk->panel(), english().collect()));

        // The collect button opens the patient's collect sheet; its collect-all takes the money.
        // A failure shows on the sheet, over the desk.
        bool offered = false;
        QString barOnSheet;
        onNextDialog<widgets::PatientCollectSheet>(
            [&offered, &barOnSheet, print, refuse, host](widgets::PatientCollectSheet* sheet) {
                // The sheet has to finish loading before its collect button is pressed.
                WAIT_FOR(sheet->state() == widgets::PatientCollectSheet::State::ready);
                onNextDialog<widgets::CollectTotalDialog>(
                    [&offered, &barOnSheet, print, refuse, host, sheet](widgets::CollectTotalDialog* d) {
                        // Less than the 60000 owed, so 10000 stays open and the panel still has
                        // something to collect afterwards.
                        d->amountEdit()->setText(QStringLiteral("50000"));
                        onNextDialog<widgets::ConfirmDialog>(
                            [&offered, &barOnSheet, print, refuse, host, sheet](widgets::ConfirmDialog* question) {
                                // The text is compared, so another confirmation appearing here
                                // would leave the flag false and the test would not pass.
                                offered = question->confirmButton()->text() == english().printReceipt();
                                // The sheet closes once the answer had its effect: the question is gone (a print would
                                // have asked for its printer by then), and a print has written its file or shown its
                                // failure.
                                const QPointer<widgets::ConfirmDialog> asking(question);
                                auto* closing = new QTimer(sheet);
                                QElapsedTimer since;
                                since.start();
                                // The elapsed timer is copied after it was started, and the copy
                                // goes on counting from the same moment. Only the message text is
                                // captured by reference, as it has to reach the test function.
                                QObject::connect(closing, &QTimer::timeout, sheet, [=, &barOnSheet] {
                                    widgets::MessageBar* bar = widgets::MessageBar::current(sheet);
                                    // What counts as done depends on the row: nothing more when
                                    // declined, a message bar when refused, a file with content
                                    // when printed.
                                    const bool printed
                                        = !print || (refuse ? bar != nullptr : QFileInfo(host->outputFile).size() > 0);
                                    // After 30 seconds the sheet is closed whatever happened, so a
                                    // print that never ends shows as a failed check and not as a
                                    // test that hangs.
                                    if ((asking || !printed) && since.elapsed() < 30000)
                                        return;
                                    // Stopped before the sheet closes, so that no further tick can
                                    // act on it.
                                    closing->stop();
                                    if (bar)
                                        barOnSheet = bar->text();
                                    sheet->reject();
                                });
                                // Started before the click, so the sheet is being watched while
                                // the answer takes effect.
                                closing->start(20);
                                if (print)
                                    QTest::mouseClick(question->confirmButton(), Qt::LeftButton);
                                else
                                    QTest::mouseClick(question->cancelButton(), Qt::LeftButton);
                            });
                        QTest::mouseClick(d->collectButton(), Qt::LeftButton);
                    });
                QTest::mouseClick(sheet->collectButton(), Qt::LeftButton);
            });
        QTest::mouseClick(panelButton(desk->panel(), english().collect()), Qt::LeftButton);
        WAIT_FOR(offered);
        // Checked in every row: declining the receipt or a failing printer must not change the
        // money already taken.
        VERIFY_LEDGER(c.db, patient);
        // The side panel follows the payment without a refresh: what is left to collect, what was paid today.
        WAIT_FOR(desk->controller()->outstandingOf(patient) == 10000.0 && desk->panel()->inputs().paidToday == 50000.0
                 && panelButton(desk->panel(), english().collect()));
        if (!print) {
            QVERIFY(host->jobNames.isEmpty());
            return;
        }
        // Exactly one job with the receipt's title. The refusing row passes here too, because the
        // job is named before it is printed.
        WAIT_FOR(host->jobNames == QStringList{english().procedureReceipt()});
        if (refuse) {
            // The user sees the general message, not the text of the exception.
            QCOMPARE(barOnSheet, english().somethingWentWrong());
            QVERIFY(!QFile::exists(host->outputFile));
            return;
        }
        WAIT_FOR(QFile::exists(host->outputFile) && QFileInfo(host->outputFile).size() > 0);
        QFile file(host->outputFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The five bytes read are "%PDF-" in a PDF; the check looks at the first four.
        QVERIFY(file.read(5).startsWith("%PDF"));
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("poppler-utils are not installed (scripts/setup installs them)");
        // The two procedures the payment went to, as it left them: 70,000 charged, 60,000 paid, 10,000 left.
        const QString text = receiptText(host->outputFile);
        QVERIFY2(text.contains(english().procedureReceipt()), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Pari Aziz")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("crown")) && text.contains(QStringLiteral("inlay")), qPrintable(text));
        // If the scaling were counted as well, the receipt would say 75,000 charged and 65,000
        // paid.
        QVERIFY2(!text.contains(QStringLiteral("scaling")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("70,000")) && text.contains(QStringLiteral("60,000"))
                     && text.contains(QStringLiteral("10,000")),
                 qPrintable(text));
    }
};

ORVANE_TEST(DeskReceiptTest)

#include "desk_receipt_test.moc"
