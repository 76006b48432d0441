#include "l10n/toolkit_translation.h"
#include "support/test_registry.h"
#include "theme/app_theme.h"
#include "widgets/print/print_dialog_host.h"

#include <QApplication>
#include <QComboBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>

// The toolkit's print dialog as the application opens it: in the interface language, with the application's look.
class ToolkitPrintDialogTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        QApplication::setLayoutDirection(Qt::LeftToRight);
        l10n::useToolkitTranslation(QStringLiteral("en"));
    }

    void printerNameAndButtonsReadWhole_data()
    {
        QTest::addColumn<QString>("language");
        for (const char* code : { "en", "ar", "ckb", "ku" })
            QTest::newRow(code) << QString::fromLatin1(code);
    }
    void printerNameAndButtonsReadWhole()
    {
        QFETCH(QString, language);
        l10n::useToolkitTranslation(language);
        theme::AppTheme::apply(theme::AppTheme::themeFor(language));
        QApplication::setLayoutDirection(language == QLatin1String("en") ? Qt::LeftToRight : Qt::RightToLeft);
        QPrinter printer(QPrinter::HighResolution);
        QPrintDialog dialog(&printer);
        widgets::PrintDialogHost::fitToItsTexts(&dialog);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        // The printer's name fits the list's text field (Arabic: "اطبع إلى ملفّ (PDF)" lost its end).
        auto* printers = dialog.findChild<QComboBox*>(QStringLiteral("printers"));
        QVERIFY(printers);
        QStyleOptionComboBox option;
        option.initFrom(printers);
        option.currentText = printers->currentText();
        const QRect field
            = printers->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, printers);
        QVERIFY2(field.width() >= printers->fontMetrics().horizontalAdvance(printers->currentText()),
            qPrintable(printers->currentText()));
        // Every button is as wide as its label needs (Kurdish "Properties" was squeezed to the smallest width).
        for (auto* button : dialog.findChildren<QPushButton*>())
            if (button->isVisible())
                QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
    }
};

ORVANE_TEST(ToolkitPrintDialogTest)
#include "toolkit_print_dialog_test.moc"
