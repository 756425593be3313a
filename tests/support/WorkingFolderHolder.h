#pragma once

// A second workbench instance for the tests of the working folders' sweep: the test program
// starts itself with "--hold-working-folder", and its main() hands that run over to here.
namespace TestSupport {

// This run of the test program was started as the second instance.
bool isWorkingFolderHolder(int argc, char **argv);

// Makes the instance's working folder, puts a document's file in it, prints the folder and
// keeps it until standard input closes. Returns the exit status.
int holdWorkingFolder(int argc, char **argv);

} // namespace TestSupport
