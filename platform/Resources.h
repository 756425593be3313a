#pragma once

#include <QString>

// The application's resources: <prefix>/share/tavi-workbench when installed, the same
// layout inside the build tree when run from it. TWB_RESOURCES_DIR overrides both.
QString TWBResourcesDirectory();
// The folder the running program is in (before the application object exists too).
QString TWBExecutableDirectory();
// Full path of a resource, or an empty string when it is missing.
QString TWBResourcePath(const QString &name);
// The installed user guide (<prefix>/share/doc/tavi-workbench/index.html, the same in the
// build tree), or an empty string when it is missing.
QString TWBUserGuidePath();
// Where the user guide belongs, found or not: what to name when it is missing.
QString TWBUserGuideExpectedPath();
