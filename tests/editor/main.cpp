#include "EditorTests.h"

#include "ShortcutNotation.h"

#include <QApplication>

// One executable for the editor; each test class runs in turn.
int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    // These tests read shortcuts in the glyph form; the desktop notation has its own.
    TWBSetShortcutNotation(ShortcutNotation::Symbols);
    int failures = 0;
    failures += runUniqueNameTests(argc, argv);
    failures += runCommandTreeModelTests(argc, argv);
    failures += runDocumentWindowTests(argc, argv);
    failures += runUndoTests(argc, argv);
    failures += runShortcutAidsWindowTests(argc, argv);
    return failures;
}
