#pragma once
// The client's windows while a lock or a new log-in is up: hidden, as the
// data in them must not show, then shown again as they were, their input and
// focus kept. Runs under way stay: a hidden sheet or alert goes on waiting
// for its user.
#include <QList>
#include <QPointer>
#include <QWidget>

namespace platform {

class HiddenWindows {
public:
    // Hides every visible top-level window but `keep` (open menus are closed).
    explicit HiddenWindows(const QWidget* keep = nullptr);
    // Shows them again, modal ones above what they block.
    void showAgain();

private:
    struct Entry {
        QPointer<QWidget> window;
        QPointer<QWidget> focus;
    };
    static int rank(const QWidget* w);

    QList<Entry> mWindows;
    QPointer<QWidget> mActive;
};

} // namespace platform
