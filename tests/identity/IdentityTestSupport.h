#pragma once

#include "BundleFixtures.h"
#include "ModalWidgets.h"

#include <QColor>
#include <QImage>
#include <QString>

// What the identity tests share: icon mask files made on the spot, colour comparisons,
// and finding the sheets a window shows.
namespace IdentityTestSupport {

// A one-page PDF, 64 points square, holding a black disc 48 points wide in its middle on a
// transparent page.
bool writeDiscPDF(const QString &path);
using BundleFixtures::writeFile;
inline QByteArray contents(const QString &path)
{
    return BundleFixtures::readFile(path);
}

// Every channel within `tolerance`.
bool sameColor(const QColor &a, const QColor &b, int tolerance = 3);
QColor mix(const QColor &from, const QColor &to, double t);

// The identity tests give sheets five seconds, longer than the shared default.
template<class T> T *waitForModal(const QString &objectName = {})
{
    return TestSupport::waitForModal<T>(objectName, 5000);
}
inline bool noModal()
{
    return TestSupport::modalGone(5000);
}

} // namespace IdentityTestSupport
