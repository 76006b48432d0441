#include "support/test_registry.h"
#include "widgets/field_direction.h"

#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

// A multi-line field of a right-to-left screen starts at the right before anything is typed; what is typed then
// reads in the direction of its first letter; a field whose code chose its direction keeps it.
class FieldDirectionTest : public QObject {
    Q_OBJECT

    // The x of the typing cursor in an empty field, as a share of the field's width.
    template <class Field> static double cursorShare(Field* field)
    {
        return double(field->cursorRect().center().x()) / field->viewport()->width();
    }

private slots:
    void emptyFieldsStartAtTheScreensSide_data()
    {
        QTest::addColumn<bool>("plain");
        QTest::newRow("plain text") << true;
        QTest::newRow("rich text") << false;
    }
    void emptyFieldsStartAtTheScreensSide()
    {
        QFETCH(bool, plain);
        QWidget screen;
        screen.setLayoutDirection(Qt::RightToLeft);
        auto* column = new QVBoxLayout(&screen);
        QWidget* field = plain ? static_cast<QWidget*>(new QPlainTextEdit(&screen)) : new QTextEdit(&screen);
        column->addWidget(field);
        screen.resize(400, 200);
        widgets::followFieldDirection(field);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        const auto share = [&] {
            return plain ? cursorShare(static_cast<QPlainTextEdit*>(field))
                         : cursorShare(static_cast<QTextEdit*>(field));
        };
        const auto document = [&] {
            return plain ? static_cast<QPlainTextEdit*>(field)->document() : static_cast<QTextEdit*>(field)->document();
        };
        QVERIFY2(share() > 0.8, qPrintable(QString::number(share())));

        // A Latin paragraph reads left to right, an Arabic one right to left; emptied, the field starts right again.
        document()->setPlainText(QStringLiteral("Paracetamol 500 mg.\nبعد الأكل"));
        QCOMPARE(document()->firstBlock().textDirection(), Qt::LeftToRight);
        QCOMPARE(document()->lastBlock().textDirection(), Qt::RightToLeft);
        document()->setPlainText(QString());
        QVERIFY2(share() > 0.8, qPrintable(QString::number(share())));

        // The screen turned left to right: the empty field follows it.
        screen.setLayoutDirection(Qt::LeftToRight);
        QVERIFY2(share() < 0.2, qPrintable(QString::number(share())));
    }

    void aDirectionTheFieldChoseStands()
    {
        QWidget screen;
        screen.setLayoutDirection(Qt::RightToLeft);
        auto* field = new QPlainTextEdit(&screen);
        QTextOption option = field->document()->defaultTextOption();
        option.setTextDirection(Qt::LeftToRight);
        field->document()->setDefaultTextOption(option);
        widgets::followFieldDirection(field);
        field->document()->setPlainText(QString());
        QCOMPARE(field->document()->defaultTextOption().textDirection(), Qt::LeftToRight);
    }
};

ORVANE_TEST(FieldDirectionTest)
#include "field_direction_test.moc"
