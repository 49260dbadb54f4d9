#include "ShockwaveFlash.h"

#include "Classes.h"
#include "Controls.h"
#include "SwfFrameBudget.h"
#include "SwfMovie.h"
#include "SwfPlayer.h"
#include "SwfRenderer.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace {
// Property numbers of a clip as the player numbers them.
constexpr int PropertyX = 0;
constexpr int PropertyY = 1;
constexpr int PropertyRotation = 10;
// The timer runs at the movie's rate within these bounds.
constexpr double MinFrameRate = 1;
constexpr double MaxFrameRate = 120;
// Zoom keeps the visible area between these fractions of the stage.
constexpr double MinZoomArea = 1.0 / 4096;
constexpr double MaxZoomArea = 4096;

// Shortest C-locale text of a number: integers without a fraction ("90").
std::string NumberText(double v)
{
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

bool ParseNumber(const std::string& text, double& v)
{
    const char* b = text.data();
    const char* e = b + text.size();
    auto [end, ec] = std::from_chars(b, e, v);
    return ec == std::errc() && end == e && std::isfinite(v);
}
} // namespace

TShockwaveFlash::TShockwaveFlash(QWidget* owner)
    : QWidget(owner)
    , FTimer(new QTimer(this))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    connect(FTimer, &QTimer::timeout, this, &TShockwaveFlash::Tick);
}

TShockwaveFlash::~TShockwaveFlash() = default;

void TShockwaveFlash::SetMovie(const std::string& path)
{
    FMovie = path;
    FTimer->stop();
    FPlayer.reset();
    FRenderer.reset();
    FMovieData.reset();
    FShown = {};
    FProgress.reset();
    FFramesBegun = 0;
    FZoomArea = 1;
    try {
        TMemoryStream file;
        file.LoadFromFile(path);
        FMovieData = swf::Movie::Load(file.Data());
        FPlayer = std::make_unique<swf::Player>(FMovieData);
        FPlayer->Loop = FLoop;
        FPlayer->Frozen = !FPlaying;
        FRenderer = std::make_unique<swf::Renderer>();
        FTimer->start(TickInterval());
    } catch (const std::exception&) {
        // An unreadable movie leaves the player empty.
        FPlayer.reset();
        FMovieData.reset();
    }
    update();
}

int TShockwaveFlash::TickInterval() const
{
    double rate = FMovieData ? FMovieData->FrameRate : 12;
    rate = std::clamp(std::isfinite(rate) ? rate : 12.0, MinFrameRate, MaxFrameRate);
    return int(std::lround(1000 / rate));
}

bool TShockwaveFlash::Playing() const
{
    return FPlayer ? !FPlayer->Frozen && FPlayer->RootPlaying() : FPlaying;
}

void TShockwaveFlash::SetPlaying(bool value)
{
    if (value)
        Play();
    else
        StopPlay();
    FPlaying = value;
}

int TShockwaveFlash::TotalFrames() const
{
    return FPlayer ? FPlayer->TotalFrames() : 0;
}

int TShockwaveFlash::CurrentFrame() const
{
    return FPlayer ? FPlayer->CurrentFrame() : 0;
}

void TShockwaveFlash::Play()
{
    if (!FPlayer)
        return;
    FPlayer->Frozen = false;
    FPlayer->SetRootPlaying(true);
}

void TShockwaveFlash::Stop()
{
    if (FPlayer)
        FPlayer->Frozen = true;
}

void TShockwaveFlash::StopPlay()
{
    if (FPlayer)
        FPlayer->Frozen = true;
}

void TShockwaveFlash::GotoFrame(int frame)
{
    if (!FPlayer)
        return;
    FPlayer->GotoFrame(frame);
    Changed();
}

void TShockwaveFlash::SetLoop(bool value)
{
    FLoop = value;
    if (FPlayer)
        FPlayer->Loop = value;
}

void TShockwaveFlash::Tick()
{
    // A modal FSCommand box runs a nested event loop: the movie waits for it.
    if (FInHandler || !FPlayer)
        return;
    // A heavy movie plays slower rather than skip frames it could not draw in time.
    if (FProgress) {
        update();
        return;
    }
    FPlayer->Tick();
    // A stopped or still movie shows what it showed: no paint, no drawing.
    if (!ShownIsCurrent())
        update();
    RaiseFsCommands();
}

void TShockwaveFlash::StartMovie()
{
    if (!FPlayer || FPlayer->Started())
        return;
    // The window loads a movie, seeks to its first frame and plays it, all before it shows: a stop() in the first
    // frame runs after that, as the frame shows, and holds the movie there.
    FPlayer->Start();
    // Not from within a paint: a handler may open a box.
    QTimer::singleShot(0, this, [this] { RaiseFsCommands(); });
}

void TShockwaveFlash::RaiseFsCommands()
{
    if (!FPlayer)
        return;
    for (const swf::FsCommand& c : FPlayer->TakeFsCommands()) {
        if (!OnFSCommand)
            continue;
        FInHandler = true;
        try {
            OnFSCommand(c.Command, c.Arguments);
        } catch (...) {
            FInHandler = false;
            throw;
        }
        FInHandler = false;
    }
}

void TShockwaveFlash::Zoom(int factor)
{
    if (factor == 0)
        FZoomArea = 1;
    else if (factor > 0)
        FZoomArea = std::clamp(FZoomArea * factor / 100.0, MinZoomArea, MaxZoomArea);
    Changed();
}

std::string TShockwaveFlash::TGetProperty(const std::string& target, int property)
{
    if (target != "_root" || !FPlayer)
        return "";
    switch (property) {
    case PropertyX: return NumberText(FPlayer->RootX);
    case PropertyY: return NumberText(FPlayer->RootY);
    case PropertyRotation: return NumberText(FPlayer->RootRotation);
    default: return "";
    }
}

void TShockwaveFlash::TSetProperty(const std::string& target, int property, const std::string& value)
{
    double v = 0;
    if (target != "_root" || !FPlayer || !ParseNumber(value, v))
        return;
    if (property == PropertyX)
        FPlayer->RootX = v;
    else if (property == PropertyY)
        FPlayer->RootY = v;
    else if (property == PropertyRotation)
        FPlayer->RootRotation = std::fmod(v, 360.0);
    Changed();
}

void TShockwaveFlash::SetScaleMode(int value)
{
    FScaleMode = value;
    Changed();
}

void TShockwaveFlash::SetQuality2(const std::string& value)
{
    FQuality2 = value;
    Changed();
}

void TShockwaveFlash::SetBackgroundColor(int value)
{
    FBackgroundColor = value;
    Changed();
}

QRgb TShockwaveFlash::StageColor() const
{
    // The control's colour is 0x00RRGGBB; -1 means the movie's own, which is white without one.
    if (FBackgroundColor >= 0)
        return qRgb((FBackgroundColor >> 16) & 0xFF, (FBackgroundColor >> 8) & 0xFF, FBackgroundColor & 0xFF);
    if (FMovieData && FMovieData->HasBackground)
        return qRgb(FMovieData->Background.R, FMovieData->Background.G, FMovieData->Background.B);
    return qRgb(255, 255, 255);
}

TShockwaveFlash::FrameKey TShockwaveFlash::CurrentKey() const
{
    FrameKey key;
    key.Size = QSize(std::max(width(), 1), std::max(height(), 1));
    key.ScaleMode = FScaleMode;
    key.ZoomArea = FZoomArea;
    key.Quality = FQuality2;
    key.Stage = StageColor();
    if (FPlayer) {
        // Mouse buttons over and down are states of the display list, and count among its changes.
        key.DisplayChanges = FPlayer->DisplayChanges();
        key.RootX = FPlayer->RootX;
        key.RootY = FPlayer->RootY;
        key.RootRotation = FPlayer->RootRotation;
    }
    return key;
}

bool TShockwaveFlash::ShownIsCurrent() const
{
    return !FProgress && !FShown.Image.isNull() && FShown.Key == CurrentKey()
        && (!FShown.WorkLeft || FShown.Draws >= swf::kMaxDrawsWithWorkLeft);
}

void TShockwaveFlash::Changed()
{
    FProgress.reset();
    update();
}

QImage TShockwaveFlash::EmptyFrame(int width, int height) const
{
    QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32_Premultiplied);
    image.fill(StageColor());
    return image;
}

bool TShockwaveFlash::DrawFrame(QImage& image, std::chrono::steady_clock::time_point deadline,
                                swf::FrameProgress* progress)
{
    if (!FPlayer)
        return true;
    swf::RenderOptions options;
    // "Medium" draws bitmaps without smoothing, "Low" without antialiasing; anything else is "High".
    options.Antialias = FQuality2 != "Low";
    options.SmoothBitmaps = FQuality2 != "Low" && FQuality2 != "Medium";
    options.Deadline = deadline;
    options.Progress = progress;
    QTransform view = swf::StageToView(FMovieData->Stage, FScaleMode, image.width(), image.height(), FZoomArea);
    QPainter painter(&image);
    return FRenderer->Render(painter, *FPlayer, view, options);
}

QImage TShockwaveFlash::RenderImage(int width, int height)
{
    StartMovie();
    // This picture starts a new frame in the renderer's caches, after which a frame under way could not go on where
    // it stopped: that one is finished first.
    if (FProgress) {
        DrawFrame(FDrawing.Image, std::chrono::steady_clock::time_point::max(), FProgress.get());
        FDrawing.WorkLeft = FRenderer && FRenderer->WorkLeft();
        FShown = std::move(FDrawing);
        FDrawing = {};
        FProgress.reset();
        update();
    }
    QImage image = EmptyFrame(width, height);
    if (width <= 0 || height <= 0)
        return image;
    DrawFrame(image, std::chrono::steady_clock::time_point::max(), nullptr);
    // A frame that left work for later is drawn again until it shows what it should.
    for (int draws = 1; FRenderer && FRenderer->WorkLeft() && draws < swf::kMaxDrawsWithWorkLeft; ++draws) {
        image = EmptyFrame(width, height);
        DrawFrame(image, std::chrono::steady_clock::time_point::max(), nullptr);
    }
    return image;
}

void TShockwaveFlash::PaintTo(TBitmap& target)
{
    QImage image = RenderImage(target.Width(), target.Height()).convertToFormat(QImage::Format_RGB32);
    target.SetPixelFormat(pf24bit);
    for (int y = 0; y < target.Height() && y < image.height(); ++y) {
        const QRgb* s = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uint8_t* d = target.ScanLine(y);
        for (int x = 0; x < target.Width() && x < image.width(); ++x) {
            d[3 * x] = uint8_t(qBlue(s[x]));
            d[3 * x + 1] = uint8_t(qGreen(s[x]));
            d[3 * x + 2] = uint8_t(qRed(s[x]));
        }
    }
    target.Canvas().Changed();
}

void TShockwaveFlash::Reactivate()
{
    // The player takes its place in the parent again, at once: where the parent's alignment puts it (a panel shown
    // or hidden a moment ago has its room already), else the whole client area. Frame and state stay.
    if (QWidget* parent = parentWidget()) {
        if (dynamic_cast<TAlignLayout*>(parent->layout()))
            RealignChildren(parent);
        else
            setGeometry(parent->rect());
    }
    update();
}

void TShockwaveFlash::paintEvent(QPaintEvent*)
{
    StartMovie();
    const FrameKey key = CurrentKey();
    const QSize size = key.Size;
    if (FProgress && FDrawing.Key != key)
        FProgress.reset();
    // The frame drawn last is shown again for as long as nothing it depends on changes and it left nothing to draw.
    if (!FProgress && !ShownIsCurrent()) {
        FProgress = std::make_unique<swf::FrameProgress>();
        // Drawn again for what the last draw left, it counts among that one's draws.
        const int draws = FShown.WorkLeft && FShown.Key == key ? FShown.Draws + 1 : 1;
        FDrawing = Picture { EmptyFrame(width(), height()), key, false, draws };
        ++FFramesBegun;
    }
    // Each paint stops at its deadline (having drawn a step at least), so that the window answers between paints;
    // the frame goes on in the next.
    if (FProgress) {
        const bool empty = width() <= 0 || height() <= 0;
        if (empty || DrawFrame(FDrawing.Image, std::chrono::steady_clock::now() + FFrameTimeBudget, FProgress.get())) {
            FDrawing.WorkLeft = !empty && FRenderer && FRenderer->WorkLeft();
            FShown = std::move(FDrawing);
            FDrawing = {};
            FProgress.reset();
            // A frame that left work is drawn again at once: it shows more of what it should (a video picture further
            // on).
            if (!ShownIsCurrent())
                QTimer::singleShot(0, this, [this] { update(); });
        } else {
            QTimer::singleShot(0, this, [this] { update(); });
        }
    }
    // Until a frame is drawn whole at this size, the one under way shows as far as it has got: the stage fills in
    // rather than staying blank for a second.
    QPainter painter(this);
    painter.drawImage(0, 0, FShown.Image.size() == size ? FShown.Image : FDrawing.Image);
}

bool TShockwaveFlash::StageMouse(const QPointF& pos, double& x, double& y) const
{
    if (!FPlayer)
        return false;
    bool invertible = false;
    QTransform inv = swf::StageToView(FMovieData->Stage, FScaleMode, width(), height(), FZoomArea).inverted(&invertible);
    if (!invertible)
        return false;
    QPointF p = inv.map(pos);
    x = p.x();
    y = p.y();
    return true;
}

void TShockwaveFlash::AfterMouse(bool changed)
{
    if (changed)
        Changed();
    setCursor(FPlayer && FPlayer->OverButton() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    RaiseFsCommands();
}

void TShockwaveFlash::mouseMoveEvent(QMouseEvent* event)
{
    double x, y;
    if (StageMouse(event->position(), x, y))
        AfterMouse(FPlayer->MouseMove(x, y));
}

void TShockwaveFlash::mousePressEvent(QMouseEvent* event)
{
    setFocus();
    double x, y;
    if (event->button() == Qt::LeftButton && StageMouse(event->position(), x, y))
        AfterMouse(FPlayer->MouseDown(x, y));
}

void TShockwaveFlash::mouseReleaseEvent(QMouseEvent* event)
{
    double x, y;
    if (event->button() == Qt::LeftButton && StageMouse(event->position(), x, y))
        AfterMouse(FPlayer->MouseUp(x, y));
}

void TShockwaveFlash::contextMenuEvent(QContextMenuEvent* event)
{
    if (!FMenu)
        return;
    QMenu menu(this);
    menu.addAction(QStringLiteral("Zoom In"), this, [this] { Zoom(50); });
    menu.addAction(QStringLiteral("Zoom Out"), this, [this] { Zoom(200); });
    menu.addAction(QStringLiteral("Show All"), this, [this] { Zoom(0); });
    QMenu* quality = menu.addMenu(QStringLiteral("Quality"));
    for (const char* q : { "Low", "Medium", "High" }) {
        QAction* a = quality->addAction(QString::fromLatin1(q), this, [this, q] { SetQuality2(q); });
        a->setCheckable(true);
        a->setChecked(FQuality2 == q);
    }
    menu.addSeparator();
    QAction* play = menu.addAction(QStringLiteral("Play"), this, [this] { Playing() ? StopPlay() : Play(); });
    play->setCheckable(true);
    play->setChecked(Playing());
    QAction* loop = menu.addAction(QStringLiteral("Loop"), this, [this] { SetLoop(!FLoop); });
    loop->setCheckable(true);
    loop->setChecked(FLoop);
    menu.addSeparator();
    menu.addAction(QStringLiteral("Rewind"), this, [this] { GotoFrame(0); });
    menu.addAction(QStringLiteral("Forward"), this, [this] { GotoFrame(CurrentFrame() + 1); });
    menu.addAction(QStringLiteral("Back"), this, [this] { GotoFrame(CurrentFrame() - 1); });
    menu.exec(event->globalPos());
}
