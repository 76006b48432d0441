#pragma once

#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

// A long list as the record holds it: at the top of a scrolling page of a window 1000 by 700, in either
// reading direction.
struct ScrollingPage {
    QScrollArea area;
    QWidget* page = new QWidget;

    explicit ScrollingPage(Qt::LayoutDirection direction) { area.setLayoutDirection(direction); }

    // Puts the list on the page and shows the window.
    void show(QWidget* list)
    {
        auto* column = new QVBoxLayout(page);
        column->addWidget(list);
        column->addStretch(1);
        area.setWidgetResizable(true);
        area.setWidget(page);
        area.resize(1000, 700);
        area.show();
    }

    static void addDirections()
    {
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::newRow("left to right") << Qt::LeftToRight;
        QTest::newRow("right to left") << Qt::RightToLeft;
    }
};
