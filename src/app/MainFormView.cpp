// The main window's view transforms (part of the Main_Form unit): centring, zoom, the fit toggle, rotation,
// dragging a large picture, the key map and the message hook.

#include "Main_Form.h"

#include "CpuClock.h"
#include "FolderList.h"
#include "GifCodec.h"
#include "HandCursors.h"
#include "KvApplication.h"
#include "OpenRules.h"
#include "Resize.h"
#include "Rotate.h"
#include "SaveAndLoadFunctions.h"
#include "Settings.h"
#include "SwfFileInfo.h"
#include "SysUtils.h"
#include "ViewRules.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <optional>

namespace {

// The room a scroll bar takes, which stands in for the system's thumb-size metrics.
int ScrollBarRoom(const TScrollBox& box)
{
    return box.ScrollBarExtent();
}

bool IsMovie()
{
    // Movies are handled by the flash player rather than the picture view, so zoom, fit and
    // rotation branch here.
    return CurrentFileExt() == "SWF";
}

// A zoom or fit has nothing to work on: a picture without an original size (a skin archive passes the shown-file
// test) would otherwise divide by zero.
bool NothingToScale()
{
    return OriginalWidth <= 0 || OriginalHeight <= 0;
}

void StopShownAnimation()
{
    // Clearing OnChange detaches the view bitmap from the frame handler that FitToggle attaches
    // when it restarts an animation.
    if (CurrentFileExt() == "GIF" && GifActive && AnimatedGif) {
        AnimatedGif->StopAnimation();
        ImageView->FInternalBMP->OnChange = nullptr;
    }
}

} // namespace

// ---- centring and cursors ----

bool TMainForm::BeginShownFileCommand()
{
    // Each shown-file command first stops the title typewriter. When nothing is shown the user
    // gets a notice and the caller returns.
    StopTitleTypewriter();
    if (FileIsShown())
        return true;
    ShowNotice(MsgNothingIsOpen);
    return false;
}

void TMainForm::SetViewCursor(int cursor)
{
    // Centring runs on every resize; the cursor is built only when it changes.
    if (cursor == FViewCursor)
        return;
    // FViewCursor records the cursor last set. crDefault unsets the view's own cursor instead of
    // setting one.
    FViewCursor = cursor;
    if (cursor == crDefault)
        ImageView->unsetCursor();
    else
        ImageView->setCursor(ScreenCursor(TScreenCursor(cursor)));
}

void TMainForm::UpdateViewCursor()
{
    // The open hand means the view is larger than the box in at least one direction, so it can be
    // dragged.
    bool larger = ImageView->width() > ScrollBox->width() || ImageView->height() > ScrollBox->height();
    SetViewCursor(larger ? crOpenHand : crDefault);
}

void TMainForm::CenterImageView()
{
    if (!ImageView)
        return;
    // One scroll-bar extent serves as the room for both bars, here and when panning.
    const int room = ScrollBarRoom(*ScrollBox);
    TCentring c = CentringFor(ImageView->width(), ImageView->height(), ScrollBox->width(), ScrollBox->height(),
        ScrollBox->VertPosition(), ScrollBox->HorzPosition(), room, room);
    // The reset flags return a scroll bar to 0 before the move. A Left or Top that CentringFor
    // leaves empty keeps the view's current coordinate.
    if (c.ResetVertical)
        ScrollBox->SetVertPosition(0);
    if (c.ResetHorizontal)
        ScrollBox->SetHorzPosition(0);
    ImageView->move(c.Left.value_or(ImageView->x()), c.Top.value_or(ImageView->y()));
    SetViewCursor(c.HandCursor ? crOpenHand : crDefault);
}

void TMainForm::ScrollBoxResize()
{
    CenterImageView();
}

void TMainForm::PutViewBitmap(const TBitmap& bitmap, int left, int top, int width, int height)
{
    // The bitmap is always made 24-bit after it is copied in, whatever format it came in.
    ImageView->setGeometry(left, top, width, height);
    TBitmap& view = *ImageView->FInternalBMP;
    view.Assign(&bitmap);
    view.SetPixelFormat(pf24bit);
}

// ---- zoom ----

namespace {

// The percent of one zoom step in or out, recorded as the chosen step; nothing when the step does nothing.
std::optional<int> NextZoomPercent(bool in)
{
    // At 90 or 270 degrees the view's width stands for the original height, so that side is
    // compared with it.
    const bool turned = RotateAngle == 90 || RotateAngle == 270;
    auto p = CurrentZoomPercent(ZoomPercent, ImageView->width(), turned ? OriginalHeight : OriginalWidth, in);
    if (!p)
        return std::nullopt;
    if (in) {
        // Zooming in records the new percent only when the step Stepped, but returns it anyway, so
        // the view is still redrawn at it. Zooming out records and returns any step it gets.
        auto step = ZoomInStep(*p);
        if (step && step->Stepped)
            ZoomPercent = uint8_t(step->Percent);
        return step ? std::optional<int>(step->Percent) : std::nullopt;
    }
    auto step = ZoomOutStep(*p);
    if (step)
        ZoomPercent = uint8_t(*step);
    return step;
}

} // namespace

void TMainForm::ZoomStep(bool in)
{
    if (IsMovie()) {
        // A movie skips the busy guard and the animation stop; the player zooms it.
        FlashControl->Zoom(in ? 50 : 200);
        return;
    }
    TBusyGuard busy(*this);
    // The animation is stopped before the checks, so even a zoom step that does nothing halts a
    // running GIF.
    StopShownAnimation();
    if (NothingToScale())
        return;
    // Decoding the file again, turning and resampling it share one ceiling, as opening it does.
    TDecodeCeiling ceiling;
    auto percent = NextZoomPercent(in);
    if (!percent)
        return;
    TViewSize size = ZoomedSize(*percent, OriginalWidth, OriginalHeight, RotateAngle);
    // A side of one pixel or less ends the step with the view unchanged, although NextZoomPercent
    // may already have recorded the new percent.
    if (size.Width <= 1 || size.Height <= 1)
        return;
    TBitmap target(size.Width, size.Height, pf24bit);
    if (in) {
        // Zooming in starts from the file, turned like the view.
        TBitmap source;
        // A failed decode returns after the percent has been recorded, leaving the view as it was.
        LoadCurrentFileToBitmap(source, true);
        if (source.Empty())
            return;
        TurnBitmapToAngle(source, RotateAngle);
        ResizeWithFilter(source, target,
            uint8_t(ZoomFilterFor(source.Width(), source.Height(), size.Width, size.Height)), source.Width(),
            source.Height(), size.Width, size.Height);
    } else {
        // Zooming out starts from the bitmap shown, at its own size: after a one-sided fit the view is larger.
        TBitmap& shown = *ImageView->FInternalBMP;
        if (shown.Empty())
            return;
        // Zooming out uses a fixed filter number; zooming in lets ZoomFilterFor choose from the
        // source and target sizes.
        ResizeWithFilter(shown, target, 9, shown.Width(), shown.Height(), size.Width, size.Height);
    }
    // The lock is held while the view is resized in place and then centred.
    TRedrawLock lock;
    PutViewBitmap(target, ImageView->x(), ImageView->y(), size.Width, size.Height);
    CenterImageView();
}

void TMainForm::ZoomIn()
{
    ZoomStep(true);
}

void TMainForm::ZoomOut()
{
    ZoomStep(false);
}

// ---- fit toggle ----

void TMainForm::FitToggle()
{
    if (!BeginShownFileCommand() || IsMovie())
        return;
    TBusyGuard busy(*this);
    // Any recorded zoom step is cleared, even when nothing further happens.
    ZoomPercent = 0;
    if (NothingToScale())
        return;
    TDecodeCeiling ceiling;
    TBitmap& view = *ImageView->FInternalBMP;
    // Only an unturned GIF with more than one frame and an active animation takes the animated
    // path. Its frames are redrawn at the new size instead of the bitmap being resampled.
    const bool animated = RotateAngle == 0 && CurrentFileExt() == "GIF" && GifActive && AnimatedGif
        && AnimatedGif->Frames().ItemCount() > 1;
    // The change handler is detached while the canvas is cleared, then attached again to
    // GifFrameChanged before the animation restarts over the whole clip rectangle.
    auto restartAnimation = [&] {
        AnimatedGif->StopAnimation();
        view.OnChange = nullptr;
        view.Canvas().FillRect(view.Canvas().ClipRect());
        view.OnChange = [](TObject*) { MainForm->GifFrameChanged(); };
        AnimatedGif->StartAnimation(view.Canvas(), view.Canvas().ClipRect(), 0x065F);
    };

    // At original size the toggle fits the picture to the box; otherwise it returns the picture to
    // its original size.
    if (ShownAtOriginalSize(view.Width(), view.Height(), OriginalWidth, OriginalHeight, RotateAngle)) {
        auto fit = FitToggleSize(RotateAngle, OriginalWidth, OriginalHeight, ImageView->width(),
            ImageView->height(), ScrollBox->width(), ScrollBox->height());
        // When no fit is given or a side is 0, nothing changes and ScaledByUser keeps its value.
        if (fit && fit->Width > 0 && fit->Height > 0) {
            TPoint origin = CalcImageOrigin(fit->Width, fit->Height);
            if (animated) {
                ImageView->setGeometry(origin.X, origin.Y, fit->Width, fit->Height);
                view.SetSize(fit->Width, fit->Height);
                restartAnimation();
            } else if (!view.Empty()) {
                TBitmap target(fit->Width, fit->Height, pf24bit);
                int filter = FitFilterFor(ScrollBox->width(), ScrollBox->height(), OriginalWidth, OriginalHeight,
                    Filter1, Filter2);
                ResizeWithFilter(
                    view, target, uint8_t(filter), view.Width(), view.Height(), fit->Width, fit->Height);
                TRedrawLock lock;
                PutViewBitmap(target, origin.X, origin.Y, fit->Width, fit->Height);
            }
            ScaledByUser = true;
        }
    } else if (animated) {
        // Back to original size for an animation: the view and its bitmap are resized and the
        // animation restarts at the computed origin.
        TPoint origin = CalcImageOrigin(OriginalWidth, OriginalHeight);
        ImageView->setGeometry(origin.X, origin.Y, OriginalWidth, OriginalHeight);
        view.SetSize(OriginalWidth, OriginalHeight);
        restartAnimation();
    } else {
        // Otherwise the file is decoded again. An unturned picture goes to its computed origin; a
        // turned one is turned and then centred. The scale flags are cleared only when the decode
        // gave a bitmap.
        TBitmap source;
        LoadCurrentFileToBitmap(source, true);
        if (!source.Empty()) {
            TRedrawLock lock;
            if (RotateAngle == 0) {
                TPoint origin = CalcImageOrigin(source.Width(), source.Height());
                PutViewBitmap(source, origin.X, origin.Y, source.Width(), source.Height());
            } else {
                TurnBitmapToAngle(source, RotateAngle);
                PutViewBitmap(source, ImageView->x(), ImageView->y(), source.Width(), source.Height());
                CenterImageView();
            }
            ScaledAtLoad = false;
            ScaledByUser = false;
        }
    }
    // Reached on every path past the size checks, including when no fit was possible.
    UpdateViewCursor();
}

// ---- rotation ----

void TMainForm::RotateImage(int angle)
{
    if (!BeginShownFileCommand())
        return;
    if (IsMovie()) {
        // Movies turn through player properties, and RotateAngle is left unchanged for them.
        RotateFlashMovie(*FlashControl, angle, CurrentFile);
        return;
    }
    TBusyGuard busy(*this);
    if (CurrentFileExt() == "GIF" && GifActive && AnimatedGif)
        AnimatedGif->StopAnimation(); // the change handler stays
    // A turn past the ceiling leaves the view as it was.
    TDecodeCeiling ceiling;
    TBitmap& view = *ImageView->FInternalBMP;
    // The sizes are read before the turn so that resize(h, w) can swap them. Every caller in this
    // code passes 90 or 270.
    const int w = view.Width(), h = view.Height();
    {
        TRedrawLock lock;
        RotateBitmap(view, angle);
        ImageView->resize(h, w);
        CenterImageView();
    }
    // Wraps the angle below 360: 270 + 270 gives 180, and 90 + 270 gives 0.
    RotateAngle = uint16_t(RotateAngle + angle >= 360 ? RotateAngle + angle - 360 : RotateAngle + angle);
}

void TMainForm::btnRotate90MouseUp()
{
    RotateImage(90);
}

void TMainForm::btnRotate270MouseUp()
{
    RotateImage(270);
}

void RotateFlashMovie(IShockwaveFlash& player, int angle, const std::string& movieFile)
{
    constexpr int kRotation = 10, kX = 0, kY = 1;
    TSwfHeaderInfo info {};
    std::optional<TStageSize> stage;
    // The stage size goes to MovieTurnFor only when the header can be read, converted from twips
    // and rounded. Without it, MovieTurnFor gets no stage.
    if (ReadSwfHeader(movieFile, info))
        stage = TStageSize { int(Round(TwipsToPixels(info.Xmax - info.Xmin))),
            int(Round(TwipsToPixels(info.Ymax - info.Ymin))) };
    TMovieTurn turn = MovieTurnFor(player.TGetProperty("_root", kRotation), angle, stage);
    player.TSetProperty("_root", kRotation, std::to_string(turn.Rotation));
    // X and Y are written only when MovieTurnFor supplies them; the rotation is always written.
    if (turn.X)
        player.TSetProperty("_root", kX, *turn.X);
    if (turn.Y)
        player.TSetProperty("_root", kY, *turn.Y);
}

void SeekFlashMovie(IShockwaveFlash& player, int delta)
{
    // The play state is read before the jump and playback is resumed after it if it was running.
    // Ctrl+Left and Ctrl+Right pass -5 and +5.
    const bool playing = player.IsPlaying();
    player.GotoFrame(SeekFrameFor(player.CurrentFrame(), delta, player.TotalFrames()));
    if (playing)
        player.Play();
}

// ---- dragging ----

void TMainForm::ViewDblClick()
{
    ToggleFullScreen();
}

void TMainForm::ViewMouseDown(TMouseButton button, int x, int y)
{
    // Only the start point is recorded here; Panning itself is set by the message hook on the
    // press, which runs before dispatch.
    if (button != mbLeft)
        return;
    PanStartX = x;
    PanStartY = y;
}

void TMainForm::ViewMouseUp(TMouseButton button)
{
    if (button != mbLeft)
        return;
    // A release after dragging returns the grabbing hand to the open hand, not to the default
    // cursor.
    Panning = false;
    if (FViewCursor == crGrabbingHand)
        SetViewCursor(crOpenHand);
}

void TMainForm::ViewMouseMove(int x, int y)
{
    if (!Panning)
        return;
    const int vw = ImageView->width(), vh = ImageView->height();
    const int bw = ScrollBox->width(), bh = ScrollBox->height();
    // A view that fits the box in both directions is never dragged.
    if (vw <= bw && vh <= bh)
        return;
    const int room = ScrollBarRoom(*ScrollBox);
    // The proposed position is the current one moved by the pointer's offset from the press point.
    // Example: pressed at x 100 and now at 90, the view moves 10 to the left.
    TPan pan = PanFor(ImageView->x() - (PanStartX - x), ImageView->y() - (PanStartY - y), vw, vh, bw, bh, FullScreen,
        room, room);
    // The scroll bars follow the view, and the view goes where the drag puts it.
    if (pan.Left)
        ScrollBox->SetHorzPosition(-*pan.Left);
    if (pan.Top)
        ScrollBox->SetVertPosition(-*pan.Top);
    ImageView->move(pan.Left.value_or(ImageView->x()), pan.Top.value_or(ImageView->y()));
    ImageView->ShowImage(0, 0);
}

// ---- key map and message hook ----

namespace {

// The virtual key of a key event: letters by their place whatever the layout; *, + and - only on the keypad.
int VirtualKeyOf(const QKeyEvent& event)
{
    const int key = event.key();
    const bool keypad = event.modifiers() & Qt::KeypadModifier;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return vk::Return;
    case Qt::Key_Escape:
        return vk::Escape;
    case Qt::Key_Space:
        return vk::Space;
    case Qt::Key_PageUp:
        return vk::Prior;
    case Qt::Key_PageDown:
        return vk::Next;
    case Qt::Key_Backspace:
        return vk::Back;
    case Qt::Key_Home:
        return vk::Home;
    case Qt::Key_End:
        return vk::End;
    case Qt::Key_Left:
        return vk::Left;
    case Qt::Key_Up:
        return vk::Up;
    case Qt::Key_Right:
        return vk::Right;
    case Qt::Key_Down:
        return vk::Down;
    case Qt::Key_Delete:
        return vk::Delete;
    case Qt::Key_F1:
        return vk::F1;
    case Qt::Key_F2:
        return vk::F2;
    case Qt::Key_F4:
        return vk::F4;
    case Qt::Key_F11:
        return vk::F11;
    case Qt::Key_F12:
        return vk::F12;
    case Qt::Key_Asterisk:
        // Off the keypad these three return 0, so the main-row * + and - reach FormKeyDown as key
        // 0.
        return keypad ? vk::Multiply : 0;
    case Qt::Key_Plus:
        return keypad ? vk::Add : 0;
    case Qt::Key_Minus:
        return keypad ? vk::Subtract : 0;
    default:
        // Any key not listed, including F3 and F5 to F10, goes to LatinLetterOf with the native
        // scan code.
        return LatinLetterOf(key, event.nativeScanCode());
    }
}

// Pixels that one arrow-key scroll moves the scroll box.
constexpr int kScrollLine = 8;

} // namespace

void TMainForm::FormKeyDown(int virtualKey)
{
    // The action depends on the file's extension as well as the key, so the same key can act
    // differently for a movie.
    TKeyAction action = KeyActionFor(virtualKey, CurrentFileExt());
    // First or last file becomes no action when NavigationTarget gives no step, so OnKeyAction is
    // not told about a move that would not happen.
    if (action == TKeyAction::FirstFile || action == TKeyAction::LastFile) {
        auto step = NavigationTarget(
            action == TKeyAction::FirstFile ? TNavigation::First : TNavigation::Last, ListBox->count(), FileIndex, false);
        if (!step)
            action = TKeyAction::None;
    }
    if (action == TKeyAction::None)
        return;
    // OnKeyAction sees each action that is about to run, before it runs.
    if (OnKeyAction)
        OnKeyAction(action);
    switch (action) {
    case TKeyAction::FullScreen:
        ToggleFullScreen();
        break;
    case TKeyAction::NextFile:
        NextFile();
        break;
    case TKeyAction::PrevFile:
        PrevFile();
        break;
    case TKeyAction::FirstFile:
        FirstFile();
        break;
    case TKeyAction::LastFile:
        LastFile();
        break;
    case TKeyAction::ScrollUp:
        ScrollBox->SetVertPosition(ScrollBox->VertPosition() - kScrollLine);
        break;
    case TKeyAction::ScrollDown:
        ScrollBox->SetVertPosition(ScrollBox->VertPosition() + kScrollLine);
        break;
    case TKeyAction::ScrollLeft:
        ScrollBox->SetHorzPosition(ScrollBox->HorzPosition() - kScrollLine);
        break;
    case TKeyAction::ScrollRight:
        ScrollBox->SetHorzPosition(ScrollBox->HorzPosition() + kScrollLine);
        break;
    case TKeyAction::Settings:
        btnSettingsClick();
        break;
    case TKeyAction::Rename:
        RenameFile();
        break;
    case TKeyAction::BrowserCache:
        ShowBrowserCache();
        break;
    case TKeyAction::InfoPanel: {
        // setVisible(isHidden()) flips the panel, and the stored value is 1 when the panel is now
        // shown.
        InfoPanel->setVisible(InfoPanel->isHidden());
        if (FlashControl && FlashControl->isVisible())
            FlashControl->Reactivate();
        TRegistry reg(RegistryRoot);
        if (reg.OpenKey(RegistryPath, true))
            reg.WriteInteger("InfoPanelVisible", InfoPanel->isHidden() ? 0 : 1);
        break;
    }
    case TKeyAction::PlayerRow:
        NavButtonPanel->setVisible(NavButtonPanel->isHidden());
        // FlashPanelVisible flips together with the row, and the player bar is laid out again only
        // when the row is now shown.
        FlashPanelVisible = !FlashPanelVisible;
        if (!NavButtonPanel->isHidden())
            LayoutPlayerBar();
        if (FlashControl)
            FlashControl->Reactivate();
        break;
    case TKeyAction::FitToggle:
        FitToggle();
        break;
    case TKeyAction::ZoomIn:
    case TKeyAction::ZoomOut:
        // Zooming needs a shown file. ScaledByUser is set after either step, even one that changed
        // nothing.
        if (!BeginShownFileCommand())
            break;
        action == TKeyAction::ZoomIn ? ZoomIn() : ZoomOut();
        ScaledByUser = true;
        break;
    case TKeyAction::RotateLeft:
        // Rotating left turns by 270 and rotating right by 90, so both go through the same
        // clockwise wrap.
        RotateImage(270);
        break;
    case TKeyAction::RotateRight:
        RotateImage(90);
        break;
    case TKeyAction::Delete:
        DeleteFile();
        break;
    case TKeyAction::None:
        break;
    }
}

void TMainForm::ApplicationEvents1Message(QObject* receiver, QEvent* event)
{
    // The hook sees the events of the whole application: it ignores everything once the window is
    // destroyed, as well as non-widgets and widgets of other windows.
    if (FDestroyed || !receiver->isWidgetType())
        return;
    auto* widget = static_cast<QWidget*>(receiver);
    if (widget->window() != this)
        return;
    if (event->type() == QEvent::MouseButtonPress) {
        // Panning starts on the press here, before the view's own mouse-down handler runs. The
        // hand turns to grabbing only if it was open, that is, only when the view is larger than
        // the box.
        if (widget == ImageView && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            Panning = true;
            if (FViewCursor == crOpenHand)
                SetViewCursor(crGrabbingHand);
        }
        // Every mouse press ends here, whether or not it starts a pan.
        return;
    }
    // The release time of Return is kept for the repeat test below.
    if (event->type() == QEvent::KeyRelease && VirtualKeyOf(*static_cast<QKeyEvent*>(event)) == vk::Return)
        FReturnReleaseTime = static_cast<QKeyEvent*>(event)->timestamp();
    if (event->type() != QEvent::KeyPress)
        return;
    auto* key = static_cast<QKeyEvent*>(event);
    const int virtualKey = VirtualKeyOf(*key);
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    if (virtualKey == vk::Escape) {
        // Closing from inside an event: let the event finish first.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    // Ctrl+Left and Ctrl+Right seek the movie and then still reach FormKeyDown.
    if (ctrl && IsMovie() && FlashControl && (virtualKey == vk::Left || virtualKey == vk::Right))
        SeekFlashMovie(*FlashControl, virtualKey == vk::Left ? -5 : 5);
    // Ctrl+C copies the file itself, not the picture, and the key still reaches FormKeyDown.
    if (ctrl && virtualKey == 'C' && !CurrentFile.empty() && FileExists(CurrentFile))
        CopyFileToClipboard(CurrentFile);
    // A held Enter toggles full screen once; its repeats would rebuild the window several times a second. X sends
    // a repeat as a release and a press of the same moment, which Qt does not mark as such when the window was
    // rebuilt in between.
    if (virtualKey == vk::Return
        && (key->isAutoRepeat() || (key->timestamp() != 0 && key->timestamp() == FReturnReleaseTime)))
        return;
    // The hook consumes nothing; the key event is dispatched as usual after this.
    FormKeyDown(virtualKey);
}

void TMainForm::btnSettingsClick()
{
    // Without a settings form the command does nothing; otherwise the busy guard is held while the
    // dialog runs.
    if (SettingsForm) {
        TBusyGuard busy(*this);
        ExecModal(*SettingsForm);
    }
}
