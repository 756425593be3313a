#include "IdentityTests.h"

#include "ShortcutNotation.h"

#include <QApplication>

// One executable for the identity tab and the shortcut capture field; each class in turn.
int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    // These tests read shortcuts in the glyph form; the desktop notation has its own.
    TWBSetShortcutNotation(ShortcutNotation::Symbols);
    int failures = 0;
    failures += runFieldEditorTests(argc, argv);
    failures += runIdentityTabTests(argc, argv);
    failures += runIdentityWindowTests(argc, argv);
    return failures;
}
