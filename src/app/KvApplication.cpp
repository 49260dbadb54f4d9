#include "KvApplication.h"

#include "Exceptions.h"
#include "Main_Form.h"
#include "QtBridge.h"

#include <QMessageBox>
#include <QSocketNotifier>
#include <QTextBoundaryFinder>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {
TMessageBoxHandler MessageBoxHandler;
TConfirmHandler ConfirmHandler;
TMessageHook MessageHook;
TModalHandler ModalHandler;
struct THeldBox {
    std::string Text;
    std::string Caption;
    TMessageKind Kind;
};
int HoldDepth = 0;
std::vector<THeldBox> HeldBoxes;
int SignalPipe[2] = { -1, -1 };
bool Terminating = false;

void OnTerminationSignal(int)
{
    // Only async-signal-safe work here; the event loop picks the byte up. The interrupted code may be about to
    // read errno, which the write could change.
    const int savedErrno = errno;
    char c = 1;
    [[maybe_unused]] ssize_t n = write(SignalPipe[1], &c, 1);
    errno = savedErrno;
}

// A run of characters without a blank that is wider than this many average characters may not fit a line of a
// box, and Qt cuts such a run at the box's edge instead of wrapping it.
constexpr int kWidestWholeRun = 36;

// The text with a zero-width space between the characters of each run too wide to keep whole, so that a long name
// or path wraps where the line ends; words of ordinary length still wrap whole.
QString BreakableText(const QString& text, const QFontMetrics& metrics)
{
    const int widest = kWidestWholeRun * metrics.averageCharWidth();
    QString out;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && !text[end].isSpace())
            ++end;
        const QString run = text.mid(start, end - start);
        if (metrics.horizontalAdvance(run) > widest) {
            // Between whole characters as the reader sees them: a mark stays with the letter it sits on.
            QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, run);
            qsizetype from = 0;
            for (qsizetype at = graphemes.toNextBoundary(); at > 0; at = graphemes.toNextBoundary()) {
                if (from > 0)
                    out += QChar(0x200B);
                out += run.mid(from, at - from);
                from = at;
            }
        } else {
            out += run;
        }
        start = end;
        while (start < text.size() && text[start].isSpace())
            out += text[start++];
    }
    return out;
}

} // namespace

TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler handler)
{
    TMessageBoxHandler old = std::move(MessageBoxHandler);
    MessageBoxHandler = std::move(handler);
    return old;
}

THeldMessageBoxes::THeldMessageBoxes()
{
    ++HoldDepth;
}

THeldMessageBoxes::~THeldMessageBoxes()
{
    try {
        ShowHeld();
    } catch (...) {
        // A box that cannot be shown while unwinding is lost rather than the program.
    }
}

void THeldMessageBoxes::ShowHeld()
{
    if (FShown)
        return;
    FShown = true;
    if (--HoldDepth > 0)
        return;
    std::vector<THeldBox> boxes = std::exchange(HeldBoxes, {});
    for (const THeldBox& box : boxes)
        ApplicationMessageBox(box.Text, box.Caption, box.Kind);
}

std::unique_ptr<QMessageBox> MakeMessageBox(
    QMessageBox::Icon icon, const std::string& text, const std::string& caption, QMessageBox::StandardButtons buttons)
{
    auto box = std::make_unique<QMessageBox>(icon, QStr(caption), QString(), buttons);
    box->setTextFormat(Qt::PlainText);
    box->setText(BreakableText(QStr(text), box->fontMetrics()));
    return box;
}

void ApplicationMessageBox(const std::string& text, const std::string& caption, TMessageKind kind)
{
    if (HoldDepth > 0) {
        HeldBoxes.push_back({ text, caption, kind });
        return;
    }
    if (MessageBoxHandler) {
        MessageBoxHandler(text, caption, kind);
        return;
    }
    if (Terminating) {
        // Nobody is left to answer a box, and the program must end.
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return;
    }
    const QMessageBox::Icon icon = kind == TMessageKind::Information ? QMessageBox::Information
        : kind == TMessageKind::Warning                              ? QMessageBox::Warning
                                                                     : QMessageBox::Critical;
    MakeMessageBox(icon, text, caption, QMessageBox::Ok)->exec();
}

TConfirmHandler SetConfirmHandler(TConfirmHandler handler)
{
    TConfirmHandler old = std::move(ConfirmHandler);
    ConfirmHandler = std::move(handler);
    return old;
}

bool ApplicationConfirm(const std::string& text, const std::string& caption, TConfirmButtons buttons)
{
    if (ConfirmHandler)
        return ConfirmHandler(text, caption, buttons);
    const bool okCancel = buttons == TConfirmButtons::OkCancel;
    const int answer = MakeMessageBox(QMessageBox::Question, text, caption,
        okCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Yes | QMessageBox::No)
                           ->exec();
    return answer == (okCancel ? QMessageBox::Ok : QMessageBox::Yes);
}

TModalHandler SetModalHandler(TModalHandler handler)
{
    TModalHandler old = std::move(ModalHandler);
    ModalHandler = std::move(handler);
    return old;
}

int ExecModal(QDialog& dialog)
{
    return ModalHandler ? ModalHandler(dialog) : dialog.exec();
}

void SetApplicationMessageHook(TMessageHook hook)
{
    MessageHook = std::move(hook);
}

void ShowMessage(const std::string& text)
{
    ApplicationMessageBox(text, StdStr(QApplication::applicationName()), TMessageKind::Information);
}

void ShowException(const std::exception& e)
{
    if (dynamic_cast<const EAbort*>(&e))
        return;
    ApplicationMessageBox(UserMessage(e), StdStr(QApplication::applicationName()), TMessageKind::Error);
}

TKvApplication::TKvApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

TKvApplication::~TKvApplication()
{
    if (SignalPipe[0] >= 0) {
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGHUP, SIG_DFL);
    }
}

bool TKvApplication::notify(QObject* receiver, QEvent* event)
{
    if (MessageHook) {
        try {
            MessageHook(receiver, event);
        } catch (const std::exception& e) {
            ShowException(e);
        } catch (...) {
            ApplicationMessageBox("Unknown error", StdStr(applicationName()), TMessageKind::Error);
        }
    }
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        ApplicationMessageBox("Unknown error", StdStr(applicationName()), TMessageKind::Error);
    }
    return false;
}

bool TerminationRequested()
{
    return Terminating;
}

void TKvApplication::EndOnSignals()
{
    if (SignalPipe[0] >= 0 || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, SignalPipe) != 0)
        return;
    fcntl(SignalPipe[1], F_SETFL, O_NONBLOCK);
    auto* notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [] {
        char buf[16];
        [[maybe_unused]] ssize_t n = read(SignalPipe[0], buf, sizeof buf);
        Terminating = true;
        // Every loop ends, a modal box's as well: a box that nobody answers must not keep the program alive.
        // The main window's destruction then writes the settings of the run.
        QCoreApplication::exit(0);
    });
    std::signal(SIGTERM, OnTerminationSignal);
    std::signal(SIGINT, OnTerminationSignal);
    std::signal(SIGHUP, OnTerminationSignal);
}
