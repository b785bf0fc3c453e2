#include "platform/ui/HiddenWindows.h"

#include "platform/ui/ModalRun.h"

#include <QApplication>

#include <algorithm>

namespace platform {

HiddenWindows::HiddenWindows(const QWidget* keep)
{
    const QList<QWidget*> runWindows = modalRunWindows();
    QList<QWidget*> others;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w == keep || w->windowType() == Qt::ToolTip)
            continue;
        if (w->windowType() == Qt::Popup) {
            w->close(); // an open menu is not brought back
            continue;
        }
        if (!runWindows.contains(w))
            others.push_back(w);
    }
    // Shown again in this order: plain windows (main window first), then
    // modal ones, the runs' windows last and innermost last, so that each
    // modal window is above the ones it blocks.
    std::stable_sort(others.begin(), others.end(), [](const QWidget* a, const QWidget* b) { return rank(a) < rank(b); });
    for (QWidget* w : others)
        mWindows.push_back({w, w->focusWidget()});
    for (QWidget* w : runWindows)
        if (w->isVisible())
            mWindows.push_back({w, w->focusWidget()});
    mActive = QApplication::activeWindow();
    for (auto it = mWindows.rbegin(); it != mWindows.rend(); ++it)
        it->window->hide();
}

void HiddenWindows::showAgain()
{
    QWidget* top = nullptr;
    for (const Entry& entry : mWindows) {
        if (!entry.window)
            continue;
        entry.window->show();
        entry.window->raise();
        if (entry.focus)
            entry.focus->setFocus(Qt::OtherFocusReason);
        top = entry.window;
    }
    // The innermost modal window takes the input; else the one active before.
    QWidget* active = QApplication::activeModalWidget() ? top : mActive.data();
    if (!active || !active->isVisible())
        active = top;
    if (active)
        active->activateWindow();
    mWindows.clear();
}

int HiddenWindows::rank(const QWidget* w)
{
    if (w->inherits("BMMainWindow"))
        return 0;
    return w->isModal() ? 2 : 1;
}

} // namespace platform
