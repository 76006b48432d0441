#pragma once
// The workspace's parts run presses and rebuilds after the current event: lets those run.

#include <QCoreApplication>

namespace workspace_panels_test {

inline void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace workspace_panels_test
