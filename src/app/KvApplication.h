#pragma once

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum class TMessageKind { Information, Warning, Error };

// Shows a message box owned by no window, with an OK button. Tests replace the box through the handler.
void ApplicationMessageBox(const std::string& text, const std::string& caption, TMessageKind kind);
using TMessageBoxHandler = std::function<void(const std::string& text, const std::string& caption, TMessageKind)>;
// Returns the previous handler; an empty handler restores the real box.
TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler handler);

// While one lives, message boxes wait, and show in order when the outermost one shows them or ends: a routine that
// times its work shows the boxes raised meanwhile once its time is taken, so their time is not counted.
class THeldMessageBoxes {
public:
    THeldMessageBoxes();
    ~THeldMessageBoxes();
    THeldMessageBoxes(const THeldMessageBoxes&) = delete;
    THeldMessageBoxes& operator=(const THeldMessageBoxes&) = delete;
    void ShowHeld();

private:
    bool FShown = false;
};

// The box the two routines show: plain text that wraps, a run too wide for a line (a long name or path) wherever
// the line ends.
std::unique_ptr<QMessageBox> MakeMessageBox(
    QMessageBox::Icon icon, const std::string& text, const std::string& caption, QMessageBox::StandardButtons buttons);

// A question with two buttons, owned by no window; true for OK or Yes. Tests answer through the handler.
enum class TConfirmButtons { OkCancel, YesNo };
bool ApplicationConfirm(const std::string& text, const std::string& caption, TConfirmButtons buttons);
using TConfirmHandler = std::function<bool(const std::string& text, const std::string& caption, TConfirmButtons)>;
TConfirmHandler SetConfirmHandler(TConfirmHandler handler);

// Shows a dialog modally and answers its result. Tests take the dialog's place through the handler: it gets the
// dialog as prepared, may fill it in, and answers the result.
int ExecModal(QDialog& dialog);
using TModalHandler = std::function<int(QDialog& dialog)>;
TModalHandler SetModalHandler(TModalHandler handler);

// The application-wide message hook: sees every event once, with the object it is sent to, before it is
// dispatched (and before Qt offers an unaccepted key to the receiver's parents). It never consumes an event; an
// exception from it is reported like any handler's and the event is still dispatched.
using TMessageHook = std::function<void(QObject* receiver, QEvent* event)>;
void SetApplicationMessageHook(TMessageHook hook);

// The simple message box with the application's title as caption.
void ShowMessage(const std::string& text);

// Reports an exception the way the application object does: its message in an error box, in the words of the
// language in use where it has them (UserMessage), nothing for EAbort.
void ShowException(const std::exception& e);

// The application object. Every event Qt dispatches passes through one guard, so an exception from any
// handler is shown in an error box and the event loop goes on; none crosses Qt's dispatch.
class TKvApplication : public QApplication {
    Q_OBJECT
public:
    TKvApplication(int& argc, char** argv);
    ~TKvApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // A termination request (SIGTERM, SIGINT, SIGHUP) ends every event loop, the main one and any modal box's,
    // and no box shows after it; the caller then destroys the main window, which writes the settings of the run.
    void EndOnSignals();
};

// A termination request has arrived: the main loop must not be entered (again).
bool TerminationRequested();
