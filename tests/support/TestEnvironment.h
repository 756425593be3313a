#pragma once

#include <QString>

namespace TestSupport {

// The private root every test process runs in: HOME, the XDG folders, the temporary folder
// and the desktop's data and config folders all lie inside it. It is made before main()
// runs, so that a test binary started by hand never reads or writes the user's settings,
// recent documents, plug-ins or desktop associations. Child processes inherit it.
QString testRoot();

} // namespace TestSupport
