/*
 * Each runner executes one test class and returns the result main sums.
 */
#pragma once

int runExternalEditingTests(int argc, char **argv);
int runLaunchTests(int argc, char **argv);
int runDoubleClickTextFieldTests(int argc, char **argv);
int runSupportFilesTests(int argc, char **argv);
int runExternalWindowTests(int argc, char **argv);
