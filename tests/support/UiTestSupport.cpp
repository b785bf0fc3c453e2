#include "support/UiTestSupport.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QMessageBox>
#include <QTest>
#include <QWidget>

namespace tvxtest {

void installDefaultUiResponders()
{
    platform::setAlertResponder([](const platform::AlertRequest&) { return platform::kAlertDefaultReturn; });
    platform::setModalResponder([](QWidget*) { return platform::kModalRunAborted; });
}

AlertRecorder::AlertRecorder()
{
    mPrevious = platform::setAlertResponder([this](const platform::AlertRequest& request) {
        mAlerts.push_back(request);
        if (mAnswers.empty())
            return platform::kAlertDefaultReturn;
        int code = mAnswers.front();
        mAnswers.pop_front();
        return code;
    });
}

AlertRecorder::~AlertRecorder()
{
    platform::setAlertResponder(std::move(mPrevious));
}

QStringList AlertRecorder::messages() const
{
    QStringList out;
    for (const auto& a : mAlerts)
        out << a.message;
    return out;
}

ModalScript::ModalScript()
{
    mPrevious = platform::setModalResponder([this](QWidget* window) {
        mWindows << (window ? window->objectName() : QString());
        if (mSteps.empty())
            return platform::kModalRunAborted;
        Step step = std::move(mSteps.front());
        mSteps.pop_front();
        return step(window);
    });
}

ModalScript::~ModalScript()
{
    platform::setModalResponder(std::move(mPrevious));
}

const char* dismissalName(Dismissal how)
{
    return how == Dismissal::EscapeKey ? "Escape" : "CloseBox";
}

AlertDismisser::AlertDismisser(Dismissal how) : mPrevious(platform::setAlertResponder({}))
{
    QObject::connect(&mTimer, &QTimer::timeout, [this, how] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box->property("tvxDismissed").toBool())
            return;
        box->setProperty("tvxDismissed", true);
        mMessages << box->text();
        if (how == Dismissal::EscapeKey)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->close(); // as the window's close box does
    });
    mTimer.start(5);
}

AlertDismisser::~AlertDismisser()
{
    platform::setAlertResponder(std::move(mPrevious));
}

namespace {

bool isPartOfAComposite(const QWidget* w)
{
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractSpinBox*>(p) || qobject_cast<const QLineEdit*>(p)
            || qobject_cast<const QAbstractItemView*>(p) || qobject_cast<const QCalendarWidget*>(p))
            return true;
    return qobject_cast<const QHeaderView*>(w) || qobject_cast<const QScrollBar*>(w);
}

bool isControl(const QWidget* w)
{
    if (qobject_cast<const QLabel*>(w))
        return false;
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w)
           || qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractItemView*>(w)
           || qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QPlainTextEdit*>(w)
           || qobject_cast<const QTextEdit*>(w) || qobject_cast<const QAbstractSlider*>(w)
           || (w->focusPolicy() & Qt::TabFocus);
}

} // namespace

QString accessibleNameOf(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name).trimmed() : QString();
}

QStringList unnamedControls(QWidget* root)
{
    QStringList unnamed;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root) || !isControl(w) || isPartOfAComposite(w))
            continue;
        if (accessibleNameOf(w).isEmpty())
            unnamed << QStringLiteral("%1 %2").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
    }
    return unnamed;
}

QStringList unseenTabStops(QWidget* root)
{
    QStringList unseen;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root) || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus) || isPartOfAComposite(w))
            continue;
        // Inside the window and large enough to show its focus.
        const QRect inWindow(w->mapTo(root, QPoint(0, 0)), w->size());
        if (!w->isVisible() || w->width() < 4 || w->height() < 4 || !root->rect().intersects(inWindow))
            unseen << QStringLiteral("%1 %2").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
    }
    return unseen;
}

Ticker::Ticker(int intervalMs)
{
    QObject::connect(&mTimer, &QTimer::timeout, [this] { ++mTicks; });
    mTimer.start(intervalMs);
}

} // namespace tvxtest
