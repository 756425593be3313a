/*
 * Entry points whose results main adds into its exit status.
 */
#pragma once

int runFieldEditorTests(int argc, char **argv);
int runIdentityTabTests(int argc, char **argv);
int runIdentityWindowTests(int argc, char **argv);
