#pragma once

#include "Graphics.h"

#include <QImage>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

// What the viewer asks of a Flash movie player. Frames are 0-based.
class IShockwaveFlash {
public:
    virtual ~IShockwaveFlash() = default;

    virtual std::string Movie() const = 0;
    // Loads the movie at the given path.
    virtual void SetMovie(const std::string& path) = 0;
    virtual bool Playing() const = 0;
    virtual void SetPlaying(bool value) = 0;
    virtual bool IsPlaying() const = 0;
    virtual int TotalFrames() const = 0;
    virtual void Play() = 0;
    virtual void Stop() = 0;
    // Pauses at the current frame.
    virtual void StopPlay() = 0;
    // Shows the frame; the movie is not running afterwards.
    virtual void GotoFrame(int frame) = 0;
    virtual int CurrentFrame() const = 0;
    // 50 shows half the area, 200 twice the area.
    virtual void Zoom(int factor) = 0;
    // Properties of a clip by number (0 x, 1 y, 10 rotation), values as decimal text.
    virtual std::string TGetProperty(const std::string& target, int property) = 0;
    virtual void TSetProperty(const std::string& target, int property, const std::string& value) = 0;

    virtual int ScaleMode() const = 0;
    virtual void SetScaleMode(int value) = 0;
    virtual std::string Quality2() const = 0;
    virtual void SetQuality2(const std::string& value) = 0;
    // -1: the movie's own background.
    virtual int BackgroundColor() const = 0;
    virtual void SetBackgroundColor(int value) = 0;
    virtual bool EmbedMovie() const = 0;
    virtual void SetEmbedMovie(bool value) = 0;
    virtual int FrameNum() const = 0;
    virtual void SetFrameNum(int value) = 0;
    virtual bool Loop() const = 0;
    virtual void SetLoop(bool value) = 0;
    virtual bool Menu() const = 0;
    virtual void SetMenu(bool value) = 0;
    virtual std::string WMode() const = 0;
    virtual void SetWMode(const std::string& value) = 0;

    // Draws the current frame into the bitmap at the bitmap's size.
    virtual void PaintTo(TBitmap& target) = 0;
    // Makes the player follow the control's current bounds again after a layout change.
    virtual void Reactivate() = 0;

    // Raised for each FSCommand of the movie: command, arguments.
    std::function<void(const std::string& command, const std::string& args)> OnFSCommand;
};

namespace swf {
class Movie;
class Player;
class Renderer;
struct FrameProgress;
}
class QTimer;

// The player control hosted in the window: our own movie player (src/swf) behind the members the viewer uses.
// A movie plays on a timer at its frame rate; the picture is drawn at the widget's size by the scale mode. A frame
// that takes longer to draw than a paint may is drawn over several paints, and the movie waits for it.
class TShockwaveFlash : public QWidget, public IShockwaveFlash {
    Q_OBJECT
public:
    explicit TShockwaveFlash(QWidget* owner);
    ~TShockwaveFlash() override;

    std::string Movie() const override { return FMovie; }
    // Reads the whole movie now, so TotalFrames is right on return; a file that cannot be read leaves the
    // player empty and raises nothing.
    void SetMovie(const std::string& path) override;
    // False when the last SetMovie found nothing it could play.
    bool MovieLoaded() const { return FPlayer != nullptr; }
    bool Playing() const override;
    void SetPlaying(bool value) override;
    bool IsPlaying() const override { return Playing(); }
    int TotalFrames() const override;
    void Play() override;
    void Stop() override;
    void StopPlay() override;
    void GotoFrame(int frame) override;
    int CurrentFrame() const override;
    // Visible area times factor/100 about the view's centre; 0 shows the whole stage again.
    void Zoom(int factor) override;
    // "_root" only: 0 x and 1 y in stage pixels, 10 rotation in degrees clockwise. C-locale decimal text.
    std::string TGetProperty(const std::string& target, int property) override;
    void TSetProperty(const std::string& target, int property, const std::string& value) override;

    int ScaleMode() const override { return FScaleMode; }
    void SetScaleMode(int value) override;
    std::string Quality2() const override { return FQuality2; }
    void SetQuality2(const std::string& value) override;
    int BackgroundColor() const override { return FBackgroundColor; }
    void SetBackgroundColor(int value) override;
    bool EmbedMovie() const override { return FEmbedMovie; }
    void SetEmbedMovie(bool value) override { FEmbedMovie = value; }
    int FrameNum() const override { return FFrameNum; }
    void SetFrameNum(int value) override { FFrameNum = value; }
    bool Loop() const override { return FLoop; }
    void SetLoop(bool value) override;
    bool Menu() const override { return FMenu; }
    void SetMenu(bool value) override { FMenu = value; }
    std::string WMode() const override { return FWMode; }
    void SetWMode(const std::string& value) override { FWMode = value; }

    void PaintTo(TBitmap& target) override;
    void Reactivate() override;

    // One tick of the frame timer; the timer calls it, tests call it directly. While a frame is still being drawn
    // the movie stays on it.
    void Tick();
    // The timer's interval in milliseconds for the loaded movie (its rate clamped to 1-120 frames a second).
    int TickInterval() const;
    // The picture as shown, at a given size, drawn whole; a frame being drawn over paints is finished first.
    QImage RenderImage(int width, int height);
    // How long one paint may spend drawing, so that keys and the player row are answered between paints however
    // heavy the movie. A frame not drawn in time is drawn on by the following paints (each draws at least one shape,
    // glyph or layer group of it); meanwhile the last frame drawn whole at this size stays, or, when there is none,
    // the frame as far as it has got.
    void SetFrameTimeBudget(std::chrono::milliseconds budget) { FFrameTimeBudget = budget; }
    // A frame is being drawn over several paints.
    bool FrameUnfinished() const { return FProgress != nullptr; }
    // The area factor Zoom has set (1 = whole stage).
    double ZoomArea() const { return FZoomArea; }
    // Frames the paints have begun to draw since the movie was loaded (a test hook: a still frame is drawn once).
    int FramesBegun() const { return FFramesBegun; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Everything the picture of a frame depends on: while it stays the same, paints show the frame drawn last.
    struct FrameKey {
        uint64_t DisplayChanges = 0;
        QSize Size;
        int ScaleMode = 0;
        double ZoomArea = 1;
        std::string Quality;
        QRgb Stage = 0;
        double RootX = 0, RootY = 0, RootRotation = 0;
        bool operator==(const FrameKey&) const = default;
    };
    FrameKey CurrentKey() const;
    // A frame's picture with what it was drawn for, kept together so that one cannot be replaced without the other.
    struct Picture {
        QImage Image;
        FrameKey Key;
        bool WorkLeft = false; // drawn whole, though drawing it again shows more (see swf::Renderer::WorkLeft)
        int Draws = 1; // of the frame in a row, each drawn again for what the one before left
    };
    // FShown is drawn whole and is what the frame looks like now: drawing it again would show no more.
    bool ShownIsCurrent() const;
    QRgb StageColor() const;
    // The stage's colour at the view's size, for a frame to be drawn on.
    QImage EmptyFrame(int width, int height) const;
    // Draws the frame into image, of the view's size (see EmptyFrame); false when the deadline cut the drawing short.
    // With a progress it goes on with the frame an earlier call left in image.
    bool DrawFrame(QImage& image, std::chrono::steady_clock::time_point deadline, swf::FrameProgress* progress);
    // What the frame shows changed: a frame being drawn starts again.
    void Changed();
    bool StageMouse(const QPointF& pos, double& x, double& y) const;
    void RaiseFsCommands();
    void AfterMouse(bool changed);
    // Runs the first frame's actions when the frame is first shown, after what the host did on loading the movie.
    void StartMovie();

    std::string FMovie;
    std::shared_ptr<const swf::Movie> FMovieData;
    std::unique_ptr<swf::Player> FPlayer;
    std::unique_ptr<swf::Renderer> FRenderer;
    QTimer* FTimer = nullptr;
    bool FPlaying = false; // wanted before a movie is loaded
    bool FInHandler = false; // an FSCommand handler runs: no ticks
    double FZoomArea = 1;
    std::chrono::milliseconds FFrameTimeBudget { 300 };
    Picture FShown; // the last frame drawn whole
    std::unique_ptr<swf::FrameProgress> FProgress; // of the frame being drawn over several paints, if any
    Picture FDrawing; // that frame as far as it has got
    int FFramesBegun = 0;
    int FScaleMode = 0;
    std::string FQuality2 = "High";
    int FBackgroundColor = -1;
    bool FEmbedMovie = false;
    int FFrameNum = -1;
    bool FLoop = true;
    bool FMenu = true;
    std::string FWMode = "Window";
};
