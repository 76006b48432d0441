#include "support/test_registry.h"
#include "widgets/scroll_frame_focus.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

// Tab walks from a field inside a scrolling frame to the button after it and back, never stopping on the
// frame itself (where nothing would show the focus).
class ScrollFrameFocusTest : public QObject {
    Q_OBJECT

private slots:
    void tabSkipsTheFrame()
    {
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* frame = new QScrollArea;
        auto* inner = new QWidget;
        auto* field = new QLineEdit(inner);
        (new QVBoxLayout(inner))->addWidget(field);
        frame->setWidget(inner);
        frame->setWidgetResizable(true);
        auto* button = new QPushButton(QStringLiteral("Save"));
        column->addWidget(frame);
        column->addWidget(button);
        widgets::keepScrollFrameOutOfTabOrder(frame);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        for (QWidget* expected :
            { static_cast<QWidget*>(button), static_cast<QWidget*>(field), static_cast<QWidget*>(button) }) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), expected);
        }
    }
};

ORVANE_TEST(ScrollFrameFocusTest)
#include "scroll_frame_focus_test.moc"
