#include "views/StoreFailureAlert.h"

#include "platform/ui/AlertPanel.h"

#include <QCoreApplication>

namespace storealert {

QString messageReloadFirst()
{
    return QCoreApplication::translate("BMDetailsWindowController",
                                       "Operation failed. Please reload the database first.");
}

QString messageStoreBusy()
{
    return QCoreApplication::translate("BMDetailsWindowController", "The store is busy; try again in a moment.");
}

QString messagePermissionRefused()
{
    return QCoreApplication::translate("BMDetailsWindowController", "You don't have sufficient access permissions.");
}

namespace {
// The store's notice of a changed master password asks for the log-in itself.
bool reportedByItsNotice(TVXResult code) { return isReportedByErrorPath(code) || code == kTVXMasterPasswordMismatch; }
} // namespace

bool asksForReload(TVXResult code)
{
    return code != kTVXDone && !reportedByItsNotice(code) && code != kTVXStoreBusy && code != kTVXPermissionRefused;
}

namespace {
int reloadOffers = 0; // main thread only, as every alert
}

ReloadOfferedByCaller::ReloadOfferedByCaller(bool offered) : mOffered(offered)
{
    if (mOffered)
        ++reloadOffers;
}

ReloadOfferedByCaller::~ReloadOfferedByCaller()
{
    if (mOffered)
        --reloadOffers;
}

void reportStoreFailure(TVXResult code)
{
    if (code == kTVXDone || reportedByItsNotice(code))
        return;
    if (asksForReload(code) && reloadOffers > 0)
        return;
    QString message = messageReloadFirst();
    if (code == kTVXStoreBusy)
        message = messageStoreBusy();
    else if (code == kTVXPermissionRefused)
        message = messagePermissionRefused();
    BMRunAlertPanel(platform::standardAlertTitle(), message,
                    QCoreApplication::translate("BMDetailsWindowController", "OK"));
}

} // namespace storealert
