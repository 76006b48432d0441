#include "support/test_registry.h"
#include "widgets/field_direction.h"

#include <QLineEdit>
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

    // A one-line field: empty or with digits only it starts at the screen's side, with letters the text stands
    // at the start of its own direction (the cursor at the text's start is on that side).
    void oneLineFieldsStartAtTheScreensSide_data()
    {
        QTest::addColumn<Qt::LayoutDirection>("screen");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("right");
        QTest::newRow("rtl empty") << Qt::RightToLeft << QString() << true;
        QTest::newRow("rtl digits") << Qt::RightToLeft << QStringLiteral("0770") << true;
        QTest::newRow("rtl latin") << Qt::RightToLeft << QStringLiteral("Aras Kamal") << false;
        QTest::newRow("rtl arabic") << Qt::RightToLeft << QStringLiteral("آراس کمال") << true;
        QTest::newRow("ltr empty") << Qt::LeftToRight << QString() << false;
        QTest::newRow("ltr arabic") << Qt::LeftToRight << QStringLiteral("آراس کمال") << true;
    }
    void oneLineFieldsStartAtTheScreensSide()
    {
        QFETCH(Qt::LayoutDirection, screen);
        QFETCH(QString, text);
        QFETCH(bool, right);
        QWidget window;
        window.setLayoutDirection(screen);
        auto* column = new QVBoxLayout(&window);
        auto* field = new QLineEdit(&window);
        field->setPlaceholderText(QStringLiteral("ناو"));
        column->addWidget(field);
        window.resize(400, 60);
        widgets::followFieldDirection(field);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto startShare = [field] {
            field->setCursorPosition(0);
            field->repaint(); // the line's offset from its side is worked out as it is painted
            return double(field->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x()) / field->width();
        };
        // Typed and taken away again: the field ends where it began, empty.
        field->setText(text);
        const double share = startShare();
        QVERIFY2(right ? share > 0.8 : share < 0.2, qPrintable(QString::number(share)));
        field->setText(QStringLiteral("x"));
        field->clear();
        const double empty = startShare();
        QVERIFY2(screen == Qt::RightToLeft ? empty > 0.8 : empty < 0.2, qPrintable(QString::number(empty)));

        // The screen turned the other way: the empty field follows it.
        window.setLayoutDirection(screen == Qt::RightToLeft ? Qt::LeftToRight : Qt::RightToLeft);
        const double turned = startShare();
        QVERIFY2(screen == Qt::RightToLeft ? turned < 0.2 : turned > 0.8, qPrintable(QString::number(turned)));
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

        // A one-line field centred by its code stays centred, empty or not.
        auto* line = new QLineEdit(&screen);
        line->setAlignment(Qt::AlignCenter);
        widgets::followFieldDirection(line);
        line->setText(QStringLiteral("Aras"));
        line->clear();
        QCOMPARE(line->alignment(), Qt::AlignCenter);
    }
};

ORVANE_TEST(FieldDirectionTest)
#include "field_direction_test.moc"
