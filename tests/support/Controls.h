// SPDX-License-Identifier: MIT
// The controls of a window, found by their names as the user's guide names them.
#pragma once

#include <QObject>
#include <QString>

#include <stdexcept>
#include <string>

// The control of type W named `name` (its objectName) among the window's descendants. A
// window without it fails the test with the name (gtest reports the exception) instead of
// crashing on a null pointer.
template <typename W>
W* control(const QObject& window, const char* name)
{
    W* found = window.findChild<W*>(QString::fromLatin1(name));
    if (!found)
        throw std::runtime_error(std::string("no control named ") + name + " of the expected type");
    return found;
}
