#pragma once

#include "Graphics.h"

#include <QWidget>
#include <functional>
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

// The player control hosted in the window. This first player keeps the state the viewer sets and reads
// but renders no frames: a loaded movie has no frames and shows its background colour.
class TShockwaveFlash : public QWidget, public IShockwaveFlash {
    Q_OBJECT
public:
    explicit TShockwaveFlash(QWidget* owner);

    std::string Movie() const override { return FMovie; }
    void SetMovie(const std::string& path) override;
    bool Playing() const override { return FPlaying; }
    void SetPlaying(bool value) override { FPlaying = value; }
    bool IsPlaying() const override { return FPlaying; }
    int TotalFrames() const override { return FTotalFrames; }
    void Play() override { FPlaying = true; }
    void Stop() override;
    void StopPlay() override { FPlaying = false; }
    void GotoFrame(int frame) override;
    int CurrentFrame() const override { return FCurrentFrame; }
    void Zoom(int factor) override;
    std::string TGetProperty(const std::string& target, int property) override;
    void TSetProperty(const std::string& target, int property, const std::string& value) override;

    int ScaleMode() const override { return FScaleMode; }
    void SetScaleMode(int value) override { FScaleMode = value; }
    std::string Quality2() const override { return FQuality2; }
    void SetQuality2(const std::string& value) override { FQuality2 = value; }
    int BackgroundColor() const override { return FBackgroundColor; }
    void SetBackgroundColor(int value) override;
    bool EmbedMovie() const override { return FEmbedMovie; }
    void SetEmbedMovie(bool value) override { FEmbedMovie = value; }
    int FrameNum() const override { return FFrameNum; }
    void SetFrameNum(int value) override { FFrameNum = value; }
    bool Loop() const override { return FLoop; }
    void SetLoop(bool value) override { FLoop = value; }
    bool Menu() const override { return FMenu; }
    void SetMenu(bool value) override { FMenu = value; }
    std::string WMode() const override { return FWMode; }
    void SetWMode(const std::string& value) override { FWMode = value; }

    void PaintTo(TBitmap& target) override;
    void Reactivate() override { update(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TColor StageColor() const;

    std::string FMovie;
    bool FPlaying = false;
    int FTotalFrames = 0;
    int FCurrentFrame = 0;
    int FScaleMode = 0;
    std::string FQuality2 = "High";
    int FBackgroundColor = -1;
    bool FEmbedMovie = false;
    int FFrameNum = -1;
    bool FLoop = true;
    bool FMenu = true;
    std::string FWMode = "Window";
    double FRootX = 0, FRootY = 0, FRootRotation = 0;
};
