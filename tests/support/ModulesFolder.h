#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

namespace TestSupport {

// While it lives, the program's modules are looked for in `folder` (TWB_MODULES_DIR), so a
// test can take one away or put a broken one in its place; the setting before is restored.
class ModulesFolder
{
public:
    explicit ModulesFolder(const QString &folder) : m_saved(qgetenv("TWB_MODULES_DIR"))
    {
        qputenv("TWB_MODULES_DIR", QFile::encodeName(folder));
    }
    ~ModulesFolder()
    {
        if (m_saved.isNull())
            qunsetenv("TWB_MODULES_DIR");
        else
            qputenv("TWB_MODULES_DIR", m_saved);
    }
    ModulesFolder(const ModulesFolder &) = delete;
    ModulesFolder &operator=(const ModulesFolder &) = delete;

private:
    QByteArray m_saved;
};

} // namespace TestSupport
