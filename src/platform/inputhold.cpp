#include "platform/inputhold.h"
#include <QCoreApplication>
#include <QEvent>

namespace platform {

namespace {

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

} // namespace

void InputHold::begin()
{
    if (s_depth++ == 0) {
        s_instance = new InputHold;
        QCoreApplication::instance()->installEventFilter(s_instance);
    }
}

void InputHold::end()
{
    if (--s_depth > 0 || !s_instance)
        return;
    InputHold *hold = s_instance;
    s_instance = nullptr;
    QCoreApplication::instance()->removeEventFilter(hold);
    for (auto &held : hold->m_held) {
        if (held.first)
            QCoreApplication::postEvent(held.first, held.second.release());
    }
    delete hold;
}

bool InputHold::eventFilter(QObject *watched, QEvent *event)
{
    if (!isUserInput(event->type()) || !(watched->isWidgetType() || watched->isWindowType()))
        return false;
    m_held.emplace_back(QPointer<QObject>(watched), std::unique_ptr<QEvent>(event->clone()));
    return true;
}

} // namespace platform
