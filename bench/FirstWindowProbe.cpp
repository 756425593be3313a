// A Qt generic plug-in that ends any Qt program once its first window is shown, loaded
// from outside with QT_PLUGIN_PATH and QT_QPA_GENERIC_PLUGINS=twbfirstwindow. It lets the
// start-up of the unmodified workbench be timed.

#include "FirstWindowQuitter.h"

#include <QGenericPlugin>

class FirstWindowProbe : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "FirstWindowProbe.json")

public:
    QObject *create(const QString &, const QString &) override
    {
        // The application deletes the objects its generic plug-ins made when it ends.
        auto *quitter = new FirstWindowQuitter;
        QCoreApplication::instance()->installEventFilter(quitter);
        return quitter;
    }
};

#include "FirstWindowProbe.moc"
