#include "support/test_registry.h"
#include "ui_audit/audit_run.h"
#include "ui_audit/layout_audit.h"
#include "l10n/locale_provider.h"
#include "widgets/desk/queue_toolbar.h"
#include "widgets/time_picker_dialog.h"
#include "widgets/reading_direction.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <functional>
#include <memory>

using uiaudit::FaultKind;

Q_DECLARE_METATYPE(uiaudit::FaultKind)

namespace {

const QString kLongArabic = QStringLiteral("إضافة إلى قائمة الانتظار");

// A window of its own holding what a case puts in it; answers the widget the fault should name.
using Build = std::function<QWidget*(QWidget* window)>;

QWidget* cutButton(QWidget* window)
{
    auto* b = new QPushButton(kLongArabic, window);
    b->setFixedWidth(60);
    return b;
}

QWidget* cutLabel(QWidget* window)
{
    auto* l = new QLabel(QStringLiteral("P-2512000123 عبد الرحمن محمد صالح"), window);
    l->setFixedWidth(50);
    return l;
}

QWidget* wrappedLabelTooShort(QWidget* window)
{
    auto* l = new QLabel(kLongArabic + QLatin1Char(' ') + kLongArabic + QLatin1Char(' ') + kLongArabic, window);
    l->setWordWrap(true);
    l->setFixedSize(80, 20);
    return l;
}

QWidget* elidedToolbarButton(QWidget* window)
{
    auto* b = new widgets::desk::QueueToolbarButton({QStringLiteral("person_add"), kLongArabic, [] {}, {}, true}, false, window);
    b->setFixedWidth(40);
    return b;
}

QWidget* offWindowChild(QWidget* window)
{
    auto* b = new QPushButton(QStringLiteral("OK"), window);
    b->setGeometry(window->width() - 20, 10, 80, 30);
    return b;
}

QWidget* squeezedContent(QWidget* window)
{
    auto* box = new QWidget(window);
    auto* column = new QVBoxLayout(box);
    for (int i = 0; i < 6; ++i)
        column->addWidget(new QLineEdit(box));
    box->setFixedSize(200, 40);
    return box;
}

QWidget* actionBehindScrollBar(QWidget* window)
{
    auto* area = new QScrollArea(window);
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    QPushButton* last = nullptr;
    for (int i = 0; i < 12; ++i) {
        last = new QPushButton(QStringLiteral("Action %1").arg(i), row);
        line->addWidget(last);
    }
    area->setWidget(row);
    area->setWidgetResizable(true);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setGeometry(0, 0, 300, 80);
    return last;
}

QWidget* tableWiderThanItsView(QWidget* window)
{
    auto* table = new QTableWidget(3, 6, window);
    for (int column = 0; column < 6; ++column)
        table->setColumnWidth(column, 120);
    table->setGeometry(0, 0, 300, 150);
    return table;
}

QWidget* rowPastTheEdge(QWidget* window)
{
    auto* area = new QScrollArea(window);
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    for (int i = 0; i < 8; ++i)
        line->addWidget(new QLabel(kLongArabic, row));
    area->setWidget(row);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setGeometry(0, 0, 300, 60);
    return area;
}

QWidget* leftToRightField(QWidget* window)
{
    auto* edit = new QLineEdit(QStringLiteral("09:00"), window);
    edit->setLayoutDirection(Qt::LeftToRight);
    return edit;
}

QWidget* sentenceStartingLatin(QWidget* window)
{
    return new QLabel(QStringLiteral("WhatsApp رسالة إلى المريض"), window);
}

// The sound forms of the same widgets: nothing to report.
QWidget* soundForms(QWidget* window)
{
    auto* column = new QVBoxLayout(window);
    auto* time = new QLineEdit(QStringLiteral("09:00"), window);
    widgets::makeLeftToRightField(time, widgets::LtrField::time);
    auto* elided = new QLabel(window);
    elided->setFixedWidth(90);
    elided->setText(elided->fontMetrics().elidedText(kLongArabic, Qt::ElideRight, 90));
    auto* wrapped = new QLabel(kLongArabic + QLatin1Char(' ') + kLongArabic, window);
    wrapped->setWordWrap(true);
    column->addWidget(time);
    column->addWidget(elided);
    column->addWidget(wrapped);
    column->addWidget(new QLabel(widgets::inReadingDirection(QStringLiteral("WhatsApp رسالة"), Qt::RightToLeft), window));
    column->addWidget(new QPushButton(kLongArabic, window));
    auto* list = new QListWidget(window);
    new QListWidgetItem(QStringLiteral("زينب"), list);
    new QListWidgetItem(QStringLiteral("زينب") + QLatin1Char('\n') + QStringLiteral("0770 555 6677"), list);
    list->setFixedHeight(90);
    column->addWidget(list);
    column->addWidget(new widgets::desk::QueueToolbarButton({QStringLiteral("person_add"), kLongArabic, [] {}, {}, true},
                                                            false, window));
    column->addStretch(1);
    return nullptr;
}

} // namespace

// The audit itself: shown to catch each kind of fault on a deliberately broken widget, to pass the sound
// forms of the same widgets, then run over every registered screen in every language at every size.
class UiAuditTest : public QObject {
    Q_OBJECT

private slots:
    void catchesBrokenWidgets_data()
    {
        QTest::addColumn<Build>("build");
        QTest::addColumn<FaultKind>("kind");
        QTest::newRow("button cut without ellipsis") << Build(cutButton) << FaultKind::cutText;
        QTest::newRow("label cut") << Build(cutLabel) << FaultKind::cutText;
        QTest::newRow("wrapped label cut at the bottom") << Build(wrappedLabelTooShort) << FaultKind::cutText;
        QTest::newRow("toolbar button elided") << Build(elidedToolbarButton) << FaultKind::elidedButton;
        QTest::newRow("child partly outside the window") << Build(offWindowChild) << FaultKind::outside;
        QTest::newRow("box smaller than its content") << Build(squeezedContent) << FaultKind::tooSmall;
        QTest::newRow("action only behind a sideways scroll bar") << Build(actionBehindScrollBar)
                                                                 << FaultKind::scrollOnlyAction;
        QTest::newRow("table columns past its side") << Build(tableWiderThanItsView) << FaultKind::hiddenSideways;
        QTest::newRow("row past the edge of a bar-less scroll area") << Build(rowPastTheEdge)
                                                                     << FaultKind::hiddenSideways;
        QTest::newRow("left-to-right field not on the list") << Build(leftToRightField) << FaultKind::wrongDirection;
        QTest::newRow("sentence in Latin word order") << Build(sentenceStartingLatin) << FaultKind::wrongDirection;
    }

    void catchesBrokenWidgets()
    {
        QFETCH(Build, build);
        QFETCH(FaultKind, kind);
        QWidget window;
        window.setLayoutDirection(Qt::RightToLeft);
        window.resize(320, 240);
        QWidget* broken = build(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.grab();
        const QList<uiaudit::Fault> faults = uiaudit::auditWindow(&window, true);
        const QString expected = uiaudit::describe(broken);
        QStringList seen;
        bool caught = false;
        for (const uiaudit::Fault& f : faults) {
            seen << uiaudit::kindName(f.kind) + QStringLiteral(": ") + f.widget;
            caught = caught || (f.kind == kind && f.widget == expected);
        }
        QVERIFY2(caught, qPrintable(QStringLiteral("expected %1 on %2; found: %3")
                                        .arg(uiaudit::kindName(kind), expected, seen.join(QStringLiteral("; ")))));
    }

    void passesTheSoundForms()
    {
        QWidget window;
        window.setLayoutDirection(Qt::RightToLeft);
        soundForms(&window);
        window.resize(window.sizeHint().expandedTo(QSize(320, 240)));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.grab();
        QStringList seen;
        for (const uiaudit::Fault& f : uiaudit::auditWindow(&window, true))
            seen << uiaudit::kindName(f.kind) + QStringLiteral(": ") + f.widget + QStringLiteral(" ") + f.detail;
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(QLatin1Char('\n'))));
    }

    // The change-time dialog of a right-to-left screen shows 09:00 as 09:00, not 00:09, and Up changes the
    // minutes it shows.
    void timeFieldsReadLeftToRight_data()
    {
        QTest::addColumn<QString>("language");
        for (const char* code : {"ku", "ckb", "ar", "en"})
            QTest::newRow(code) << QString::fromLatin1(code);
    }

    void timeFieldsReadLeftToRight()
    {
        QFETCH(QString, language);
        const l10n::AppStrings& s = *l10n::LocaleProvider::catalogueFor(language);
        widgets::TimePickerDialog dialog(s, s.changeTime(), QTime(9, 5), nullptr, QStringLiteral("زينب عبد الكريم"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.layoutDirection(), s.direction());
        // Hours stand left of minutes in every language: 09:05 never reads as 05:09.
        QSpinBox* hour = dialog.hourBox();
        QSpinBox* minute = dialog.minuteBox();
        QCOMPARE(hour->parentWidget()->layoutDirection(), Qt::LeftToRight);
        QVERIFY(hour->mapTo(&dialog, QPoint()).x() < minute->mapTo(&dialog, QPoint()).x());
        QCOMPARE(hour->text(), QStringLiteral("09"));
        QCOMPARE(minute->text(), QStringLiteral("05"));
        minute->stepUp();
        QCOMPARE(dialog.time(), QTime(9, 6));
        auto* subject = dialog.findChild<QLabel*>(QStringLiteral("timePickerSubject"));
        QVERIFY(subject && subject->text().contains(QStringLiteral("زينب")));
        QVERIFY(dialog.okButton()->isDefault());
        dialog.reject();
    }

    void everyScreenInEveryLanguage()
    {
        uiaudit::AuditOptions options;
        options.only = qEnvironmentVariable("ORVANE_UI_AUDIT_ONLY");
        options.shotFolder = uiaudit::defaultShotFolder();
        const uiaudit::AuditFigures figures = uiaudit::runAudit(options);
        qInfo().noquote() << QStringLiteral("layout audit: %1 screens, %2 cases, %3 faults (%4 known), %5 s"
                                            " (opening %6, settling %7, looking %8; writing %9 beside)")
                                 .arg(figures.screens).arg(figures.cases).arg(figures.faults).arg(figures.known)
                                 .arg(figures.seconds, 0, 'f', 1).arg(figures.openingSeconds, 0, 'f', 1)
                                 .arg(figures.settlingSeconds, 0, 'f', 1).arg(figures.lookingSeconds, 0, 'f', 1)
                                 .arg(figures.writingSeconds, 0, 'f', 1);
        if (!figures.unsettled.isEmpty())
            qInfo().noquote() << QStringLiteral("still changing after 3 s: ") + figures.unsettled.join(QStringLiteral(", "));
        QVERIFY(figures.cases > 0);
        QVERIFY2(figures.faults == 0, qPrintable(figures.lines.join(QLatin1Char('\n'))));
    }
};

ORVANE_TEST(UiAuditTest)
#include "ui_audit_test.moc"
