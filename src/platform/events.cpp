/*
 * Handles the calling thread's pending events, user input included, so callers must expect to be
 * re-entered.
 */
#include "platform/events.h"
#include <QCoreApplication>

void DoEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}
