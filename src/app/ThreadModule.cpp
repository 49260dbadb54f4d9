/*
 * Hands one navigation step to the main thread through Synchronize, and has each worker's wakeup
 * post CheckSynchronize into the Qt event queue.
 */
#include "ThreadModule.h"

#include "Main_Form.h"

#include <QCoreApplication>
#include <QMetaObject>

void TLoadThread::Execute()
{
    TMainForm* form = FForm;
    const uint8_t direction = Direction;
    Synchronize([form, direction] { form->RunNavigationStep(direction); });
}

void DrainSynchronizeInEventLoop()
{
    SetSynchronizeWakeup([] {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [] { CheckSynchronize(); }, Qt::QueuedConnection);
    });
}
