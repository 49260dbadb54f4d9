#pragma once

// The view transforms' rules without a window: zoom steps, the fit toggle's size, centring the view in the scroll
// box, panning, the turn of a movie, and the key map's decisions.

#include <optional>
#include <string>

// ---- zoom ----

// The current zoom percent: the step chosen last, else the view's width against the base side (OH for a picture
// turned by 90 or 270, OW otherwise), rounded for zooming in and truncated for zooming out. Nothing for a base of 0.
std::optional<int> CurrentZoomPercent(int zoomPercent, int viewWidth, int base, bool zoomIn);
// The next step up from p, nothing from 200 on. Below the first step the percent stays p and no step is chosen
// (Stepped false).
struct TZoomStep {
    int Percent;
    bool Stepped;
};
std::optional<TZoomStep> ZoomInStep(int p);
// The largest step below p (200 above 200); nothing for p of 1 or less.
std::optional<int> ZoomOutStep(int p);
// The picture's size at s percent, the sides exchanged for a picture turned by 90 or 270.
struct TViewSize {
    int Width;
    int Height;
    friend bool operator==(const TViewSize&, const TViewSize&) = default;
};
TViewSize ZoomedSize(int percent, int originalWidth, int originalHeight, int rotateAngle);
// Smooth resampling when the source is at least as large as the target on both sides, else stretching.
int ZoomFilterFor(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight);

// ---- fit toggle ----

// Whether the picture is shown at its original size (the bitmap OW x OH, or OH x OW when turned by 90 or 270).
bool ShownAtOriginalSize(int bitmapWidth, int bitmapHeight, int originalWidth, int originalHeight, int rotateAngle);
// The size the fit toggle gives, or nothing when the box's width or height equals the shown side it is compared
// with. Angle 0 compares with and fits the original sides, other angles the view's.
std::optional<TViewSize> FitToggleSize(int rotateAngle, int originalWidth, int originalHeight, int viewWidth,
    int viewHeight, int boxWidth, int boxHeight);
// The filter of the fit: the enlarge filter when the box exceeds the original sides (unturned) both ways.
int FitFilterFor(int boxWidth, int boxHeight, int originalWidth, int originalHeight, int enlargeFilter,
    int reduceFilter);

// ---- centring ----

// Where CenterImageView puts the view: a side without a value stays; a scroll position marked for reset goes to 0.
struct TCentring {
    std::optional<int> Top;
    std::optional<int> Left;
    bool ResetVertical = false;
    bool ResetHorizontal = false;
    bool HandCursor = false; // the horizontal pass's choice, which is the one that stays
};
// m9 and m10 stand in for the room a horizontal and a vertical scroll bar take.
TCentring CentringFor(int viewWidth, int viewHeight, int boxWidth, int boxHeight, int vertPosition, int horzPosition,
    int m9, int m10);

// ---- panning ----

// The view's new left and top while dragging; an axis without a value does not move.
struct TPan {
    std::optional<int> Left;
    std::optional<int> Top;
};
TPan PanFor(int left, int top, int viewWidth, int viewHeight, int boxWidth, int boxHeight, bool fullScreen, int m9,
    int m10);

// ---- movie turn ----

// The root clip's new rotation from its current one (decimal text; a text that is no integer raises
// EConvertError) turned by angle, and where the root goes so that the turned stage stays in view. Without a stage
// size (an unreadable header) x and y stay.
struct TMovieTurn {
    int Rotation;
    std::optional<std::string> X;
    std::optional<std::string> Y;
};
struct TStageSize {
    int Width;
    int Height;
};
TMovieTurn MovieTurnFor(const std::string& rotation, int angle, std::optional<TStageSize> stage);
// The frame Ctrl+Left/Right goes to: delta frames on, kept within the movie.
int SeekFrameFor(int currentFrame, int delta, int totalFrames);

// ---- wheel ----

// Angle units of one wheel notch; a fine wheel or a touchpad sends a notch in parts.
inline constexpr int WheelNotch = 120;

// The wheel's turn since its last step.
struct TWheelSum {
    int Units = 0;
};
// Adds one wheel event's angle delta and gives the whole notches it completes, signed like the delta (positive:
// turned away from the user). The remainder waits for the next event; a turn the other way starts a new sum.
int WheelNotches(TWheelSum& sum, int delta);

// ---- key map ----

enum class TKeyAction {
    None, FullScreen, NextFile, PrevFile, FirstFile, LastFile, ScrollUp, ScrollDown, ScrollLeft, ScrollRight, Settings,
    Rename, BrowserCache, InfoPanel, PlayerRow, FitToggle, ZoomIn, ZoomOut, RotateLeft, RotateRight, Delete,
};
// The key map works on the system's virtual key codes (letters are their upper-case ASCII codes).
namespace vk {
inline constexpr int Back = 0x08, Return = 0x0D, Escape = 0x1B, Space = 0x20, Prior = 0x21, Next = 0x22, End = 0x23,
                     Home = 0x24, Left = 0x25, Up = 0x26, Right = 0x27, Down = 0x28, Delete = 0x2E, Multiply = 0x6A,
                     Add = 0x6B, Subtract = 0x6D, F1 = 0x70, F2 = 0x71, F4 = 0x73, F11 = 0x7A, F12 = 0x7B;
}
// The key handler's action for a virtual key with the shown file's upper-case extension. Home and End act only
// when their step goes somewhere; the caller asks the folder list.
TKeyAction KeyActionFor(int virtualKey, const std::string& ext);
// The Latin letter of a letter key whatever the layout: the key itself when it is a Latin letter (key codes of
// letters are their upper-case ASCII codes), else the letter at the key's place on a standard keyboard (X11/evdev
// key code); 0 for other keys.
char LatinLetterOf(int key, unsigned scanCode);
const char* KeyActionName(TKeyAction action);
