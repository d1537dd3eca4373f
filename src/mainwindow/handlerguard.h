#pragma once
#include "platform/apperror.h"
#include "platform/msgbox.h"
#include <QString>
#include <exception>

// Qt carries no exception through its event loop: every handler that can fail runs inside
// RunHandler, which shows the error's description and lets the program go on.
namespace mainwindow {

inline void ShowHandlerError(const QString &description, const QString &title)
{
    MsgBox(description, MsgWarningOk, title);
}

template<typename F>
void RunHandler(F &&handler, const QString &title = QStringLiteral("Ошибка"))
{
    try {
        handler();
    } catch (const AppError &e) {
        ShowHandlerError(e.description(), title);
    } catch (const std::exception &e) {
        ShowHandlerError(QString::fromLocal8Bit(e.what()), title);
    } catch (...) {
        ShowHandlerError(QStringLiteral("Неизвестная ошибка."), title);
    }
}

} // namespace mainwindow
