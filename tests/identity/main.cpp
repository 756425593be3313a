#include "IdentityTests.h"

#include <QApplication>

// One executable for the identity tab and the shortcut capture field; each class in turn.
int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    int failures = 0;
    failures += runFieldEditorTests(argc, argv);
    failures += runIdentityTabTests(argc, argv);
    failures += runIdentityWindowTests(argc, argv);
    return failures;
}
