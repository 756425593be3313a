#pragma once

#include <QString>

// The application's resources: <prefix>/share/tavi-workbench when installed, the same
// layout inside the build tree when run from it. TWB_RESOURCES_DIR overrides both.
QString TWBResourcesDirectory();
// Full path of a resource, or an empty string when it is missing.
QString TWBResourcePath(const QString &name);
