#include "platform/ui/SheetFrame.h"

#include "platform/ui/ModalRun.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QToolButton>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace platform {

namespace {
// Return (or Enter) on a focused push or tool button presses it, as Space
// does; outside a dialog Qt passes the key on to the window, which drops it.
// Where given, Return elsewhere presses the default button and Escape the
// safe one.
class ButtonKeys : public QObject {
public:
    static constexpr char kName[] = "platformButtonKeys";
    ButtonKeys(QWidget* window, QAbstractButton* defaultButton, QAbstractButton* escapeButton)
        : QObject(window), mDefault(defaultButton), mEscape(escapeButton)
    {
        setObjectName(QString::fromLatin1(kName));
    }
    void setButtons(QAbstractButton* defaultButton, QAbstractButton* escapeButton)
    {
        mDefault = defaultButton;
        mEscape = escapeButton;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        auto* window = qobject_cast<QWidget*>(watched);
        if (key->key() == Qt::Key_Escape)
            return press(mEscape);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        auto* button = window ? qobject_cast<QAbstractButton*>(window->focusWidget()) : nullptr;
        auto* push = qobject_cast<QPushButton*>(button);
        // In a dialog a push button is made to ignore Return on purpose (a Clear, say).
        const bool refusesReturn = push && !push->autoDefault() && qobject_cast<QDialog*>(window);
        if (button && window && window->isAncestorOf(button) && !refusesReturn
            && (push || qobject_cast<QToolButton*>(button)))
            return press(button);
        return press(mDefault);
    }

private:
    static bool press(QAbstractButton* button)
    {
        if (!button || !button->isEnabled() || !button->isVisible())
            return false;
        button->click();
        return true;
    }

    QPointer<QAbstractButton> mDefault;
    QPointer<QAbstractButton> mEscape;
};
} // namespace

void pressFocusedButtonOnReturn(QWidget* window, QAbstractButton* defaultButton, QAbstractButton* escapeButton)
{
    // Found by name: without a meta-object of its own the class cannot be cast to.
    if (auto* found = window->findChild<QObject*>(QString::fromLatin1(ButtonKeys::kName), Qt::FindDirectChildrenOnly)) {
        if (defaultButton || escapeButton)
            static_cast<ButtonKeys*>(found)->setButtons(defaultButton, escapeButton);
        return;
    }
    window->installEventFilter(new ButtonKeys(window, defaultButton, escapeButton));
}

SheetFrame::SheetFrame(QWidget* sheet, int spacing) : mColumn(new QVBoxLayout(sheet))
{
    mColumn->setContentsMargins(kSheetMargins);
    mColumn->setSpacing(spacing);
    pressFocusedButtonOnReturn(sheet);
}

SheetButtons SheetFrame::addOkCancel(const QString& okName, const QString& cancelName,
                                     std::initializer_list<QWidget*> leading)
{
    const SheetButtons buttons = makeOkCancel(okName, cancelName);
    addButtonRow(leading, {buttons.cancel, buttons.ok});
    return buttons;
}

QHBoxLayout* SheetFrame::addButtonRow(std::initializer_list<QWidget*> leading, std::initializer_list<QWidget*> trailing)
{
    QHBoxLayout* row = buttonRow(leading, trailing);
    mColumn->addLayout(row);
    return row;
}

SheetButtons makeOkCancel(const QString& okName, const QString& cancelName)
{
    SheetButtons buttons;
    buttons.cancel = new QPushButton(QCoreApplication::translate("SheetFrame", "Cancel"));
    buttons.ok = new QPushButton(QCoreApplication::translate("SheetFrame", "OK"));
    buttons.ok->setDefault(true);
    if (!cancelName.isEmpty())
        buttons.cancel->setObjectName(cancelName);
    if (!okName.isEmpty())
        buttons.ok->setObjectName(okName);
    return buttons;
}

QHBoxLayout* buttonRow(std::initializer_list<QWidget*> leading, std::initializer_list<QWidget*> trailing)
{
    auto* row = new QHBoxLayout;
    for (QWidget* widget : leading)
        row->addWidget(widget);
    row->addStretch(1);
    for (QWidget* widget : trailing)
        row->addWidget(widget);
    return row;
}

void placeCentred(QWidget* window, const QWidget* over)
{
    if (!window->testAttribute(Qt::WA_Resized))
        window->adjustSize();
    const bool overShown = over && over->isVisible();
    QScreen* screen = overShown ? over->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    QRect frame(QPoint(0, 0), window->frameGeometry().size());
    frame.moveCenter(overShown ? over->frameGeometry().center() : area.center());
    if (area.isValid()) {
        frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width())));
        frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height())));
    }
    window->move(frame.topLeft());
}

void endModalRunOnButtons(const SheetButtons& buttons)
{
    QObject::connect(buttons.ok, &QPushButton::clicked, buttons.ok, [] { stopModal(); });
    QObject::connect(buttons.cancel, &QPushButton::clicked, buttons.cancel, [] { abortModal(); });
}

void endModalRunOnDialog(QDialog* dialog)
{
    QObject::connect(dialog, &QDialog::accepted, dialog, [] { stopModal(); });
    QObject::connect(dialog, &QDialog::rejected, dialog, [] { abortModal(); });
}

SheetPanel::SheetPanel(QWidget* parent, int spacing) : QDialog(parent), mFrame(this, spacing) {}

void SheetPanel::addOkCancel(const QString& okName, const QString& cancelName)
{
    mButtons = mFrame.addOkCancel(okName, cancelName);
    connect(mButtons.ok, &QPushButton::clicked, this, &SheetPanel::okClicked);
    connect(mButtons.cancel, &QPushButton::clicked, this, &SheetPanel::cancelClicked);
}

} // namespace platform
