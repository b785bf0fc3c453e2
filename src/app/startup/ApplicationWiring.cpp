#include "app/startup/ApplicationWiring.h"

#include "app/BMController.h"
#include "exchange/EventLogBackup.h"
#include "store/TVXDataBase.h"

#include <QGuiApplication>
#include <QPointer>

void wireApplication(BMController& controller)
{
    installEventLogBackupHandler(&controller.database()->eventLog());
    controller.startup().awakeFromNib();
    controller.startup().applicationWillFinishLaunching();
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QObject::connect(app, &QGuiApplication::lastWindowClosed, &controller,
                         [self = QPointer<BMController>(&controller)] {
                             if (self)
                                 self->startup().terminate();
                         });
    }
}
