#include "ThreadModule.h"

#include "Main_Form.h"

#include <QMetaObject>

TLoadThread::~TLoadThread()
{
    if (FThread.joinable())
        FThread.join();
}

void TLoadThread::Start()
{
    FThread = std::thread([this] { Execute(); });
}

void TLoadThread::Execute()
{
    TMainForm* form = MainForm;
    if (!form)
        return;
    const uint8_t direction = Direction;
    QMetaObject::invokeMethod(form, [form, direction] { form->RunNavigationStep(direction); }, Qt::QueuedConnection);
}
