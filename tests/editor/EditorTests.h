/*
 * Declares the functions that run the editor's test classes, for main to call.
 */
#pragma once

int runUniqueNameTests(int argc, char **argv);
int runCommandTreeModelTests(int argc, char **argv);
int runDocumentWindowTests(int argc, char **argv);
int runUndoTests(int argc, char **argv);
int runShortcutAidsWindowTests(int argc, char **argv);
