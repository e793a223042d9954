#pragma once
// Finding and pressing the named widgets of a window under test.

#include <QObject>
#include <QPushButton>

#include <gtest/gtest.h>

namespace torvane::test {

// The child of parent named name; a missing one fails the test and gives nullptr.
template <typename T>
T* child(QObject* parent, const char* name)
{
    T* w = parent->findChild<T*>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Clicks the button named name (a missing one fails the test).
inline void click(QObject* parent, const char* name)
{
    if (auto* b = child<QPushButton>(parent, name))
        b->click();
}

} // namespace torvane::test
