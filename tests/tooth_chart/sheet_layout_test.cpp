// The tooth views under the application's own style, in both reading directions: the icon buttons at the
// end of a header stand at that end, and the tooth editor is as tall as what it holds.
#include "branding/app_vertical.h"
#include "money_fixture.h"
#include "platform/cloud/cloud_app.h"
#include "support/cloud_fixture.h"
#include "support/settle.h"
#include "support/test_registry.h"
#include "theme/app_theme.h"
#include "tooth_test_support.h"
#include "widgets/teeth/tooth_editor_sheet.h"
#include "widgets/treatments/add_treatment_dialog.h"
#include "widgets/treatments/past_procedures_sheet.h"
#include "widgets/treatments/treatment_plan_panel.h"

#include <QApplication>
#include <QLayout>
#include <QPushButton>
#include <QTest>

using namespace toothtest;

namespace {

// How far the button stands from the end of its row, in the row's reading direction.
int gapToEnd(const QWidget* button, const QWidget* row, Qt::LayoutDirection direction)
{
    const QRect r(button->mapTo(row, QPoint(0, 0)), button->size());
    return direction == Qt::RightToLeft ? r.left() : row->width() - 1 - r.right();
}

} // namespace

class SheetLayoutTest : public QObject {
    Q_OBJECT

    cloud::Database m_db;

private slots:
    void initTestCase()
    {
        m_db = moneytest::clinicApp(cloud::CloudApp::defaultName(), {}, QStringLiteral("doctor")).database();
    }
    void init()
    {
        Vertical::setCurrent(AppVertical::dental);
        theme::AppTheme::apply(theme::AppTheme::themeFor(QStringLiteral("en")));
    }
    void cleanup() { qApp->setStyleSheet(QString()); }
    void cleanupTestCase() { Vertical::setCurrent(AppVertical::medical); }

    void buttonsAtTheEnd_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("ar") << QStringLiteral("ar");
    }
    // The application's raised-button minimums once stretched the history and close buttons, so they stood
    // well inside the header.
    void buttonsAtTheEnd()
    {
        QFETCH(QString, language);
        const Qt::LayoutDirection direction = strings(language).direction();
        QWidget window;
        window.resize(1000, 800);
        widgets::TreatmentPlanInputs inputs;
        inputs.patientId = moneytest::newPatientId();
        auto* panel = new widgets::TreatmentPlanPanel(m_db, strings(language), inputs, &window);
        panel->setGeometry(50, 0, 900, 800);
        window.show();
        QTRY_VERIFY(!panel->loading());
        auto* header = panel->findChild<QWidget*>(QStringLiteral("planHeader"));
        QTRY_VERIFY(gapToEnd(panel->historyButton(), header, direction) <= 1);
        QCOMPARE(panel->historyButton()->width(), 36);

        const widgets::PastProceduresOptions options { inputs.patientId, std::nullopt, {}, {} };
        widgets::PastProceduresSheet sheet(m_db, strings(language), options, &window);
        sheet.show();
        auto* close = sheet.findChild<QPushButton*>(QStringLiteral("closeSheet"));
        QTRY_VERIFY(close->isVisible());
        QCOMPARE_LE(gapToEnd(close, &sheet, direction), 16);
    }

    // Status chips that wrap at a narrow width once made the editor as tall as that narrow form, the spare
    // height spread between its lines.
    void editorAsTallAsItsContent()
    {
        QWidget window;
        window.resize(1000, 900);
        window.show();
        models::ToothRecord caries;
        caries.status = models::ToothStatus::caries;
        widgets::ToothEditorSheet editor(english(), 36, caries, &window);
        editor.show();
        QTRY_VERIFY(editor.isVisible());
        QTRY_COMPARE(editor.height(), editor.layout()->totalHeightForWidth(editor.width()));
        QVERIFY(editor.height() < editor.sizeHint().height());
    }

    // The procedure dialog's scrolling content shows the dialog's own background, not a grey band.
    void dialogContentOnTheDialogBackground()
    {
        widgets::AddTreatmentDialog dialog(
            english(), { {}, {}, QStringLiteral("IQD"), std::nullopt, "p1", std::nullopt });
        dialog.show();
        QTRY_VERIFY(dialog.isVisible());
        QVERIFY(testing_support::settle(&dialog));
        const QImage shot = dialog.grab().toImage();
        auto* field = dialog.findChild<QWidget*>(QStringLiteral("procedureField"));
        const QPoint besideField = field->mapTo(&dialog, QPoint(field->width() / 2, -4));
        QCOMPARE(shot.pixelColor(besideField), shot.pixelColor(QPoint(4, 4)));
    }
};

ORVANE_TEST(SheetLayoutTest)
#include "sheet_layout_test.moc"
