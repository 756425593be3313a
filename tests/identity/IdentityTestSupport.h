#pragma once

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QString>
#include <QTest>

// What the identity tests share: icon mask files made on the spot, colour comparisons,
// and finding the sheets a window shows.
namespace IdentityTestSupport {

// A one-page PDF, 64 points square, holding a black disc 48 points wide in its middle on a
// transparent page.
bool writeDiscPDF(const QString &path);
QByteArray contents(const QString &path);
bool writeFile(const QString &path, const QByteArray &bytes);

// Every channel within `tolerance`.
bool sameColor(const QColor &a, const QColor &b, int tolerance = 3);
QColor mix(const QColor &from, const QColor &to, double t);

template<class T> T *waitForModal(const QString &objectName = {})
{
    T *found = nullptr;
    const auto matches = [&] {
        found = qobject_cast<T *>(QApplication::activeModalWidget());
        return found && (objectName.isEmpty() || found->objectName() == objectName);
    };
    (void)QTest::qWaitFor(matches, 5000);
    return matches() ? found : nullptr;
}
bool noModal();

} // namespace IdentityTestSupport
