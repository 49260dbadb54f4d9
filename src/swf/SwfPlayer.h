#pragma once

// Plays a movie: the display list of the root and of every sprite placed, their timelines, the frame-control
// actions and the buttons. Knows nothing of painting: the renderer walks Root().

#include "SwfMovie.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace swf {

struct Clip;

enum class ButtonState : uint8_t { Up, Over, Down };

struct DisplayObject {
    DisplayObject(size_t& counter) : FCounter(counter) { ++FCounter; }
    ~DisplayObject() { --FCounter; }
    DisplayObject(const DisplayObject&) = delete;
    DisplayObject& operator=(const DisplayObject&) = delete;

    uint64_t Serial = 0;
    uint16_t Depth = 0;
    int PlacedFrame = -1; // the frame of its parent's timeline whose tag made it
    const Character* Char = nullptr;
    Matrix Transform;
    ColorTransform Cx;
    uint16_t Ratio = 0;
    std::string Name;
    uint16_t ClipDepth = 0;
    uint8_t BlendMode = 0;
    FilterList Filters;
    bool CacheAsBitmap = false;
    std::unique_ptr<Clip> Sprite; // a sprite's own timeline, or the children of a button's current state
    ButtonState State = ButtonState::Up;

private:
    size_t& FCounter;
};

using DisplayList = std::map<uint16_t, std::unique_ptr<DisplayObject>>;

struct Clip {
    const Timeline* Frames = nullptr; // null for a button's state
    const Character* Owner = nullptr; // the sprite or button character, null for the root
    Clip* Parent = nullptr;
    uint64_t Serial = 0; // of the display object that holds it; 0 for the root
    int Level = 0;
    int Frame = -1; // before the first frame
    uint64_t BornTick = 0; // made during this tick: it waits for the next one
    bool Playing = true;
    DisplayList Children;
};

struct FsCommand {
    std::string Command, Arguments;
};

class Player {
public:
    // Builds the first frame of the root. Its actions (and those of the sprites it places) wait for Start, so that
    // the host may set the movie playing, or not, before a stop() there is run.
    explicit Player(std::shared_ptr<const Movie> movie);
    ~Player();

    const Movie& Source() const { return *FMovie; }
    const Clip& Root() const { return *FRoot; }
    int TotalFrames() const { return int(FMovie->Root.Frames.size()); }
    int CurrentFrame() const { return std::max(FRoot->Frame, 0); }
    bool RootPlaying() const { return FRoot->Playing; }
    void SetRootPlaying(bool playing) { FRoot->Playing = playing; }
    bool Loop = true;
    // While frozen (after the control's Stop or GotoFrame) no timeline moves, sprites included.
    bool Frozen = false;

    // Runs the first frame's actions, as that frame is first shown; only the first call acts. A tick runs them first
    // when nothing has; a seek to another frame before that drops them.
    void Start();
    bool Started() const { return FStarted; }
    // Shows a frame of the root (clamped) without running actions, and leaves the movie frozen.
    void GotoFrame(int frame);
    // One timer tick: the root moves on if it plays, and every playing sprite; frame actions run.
    void Tick();
    // FSCommand calls raised since the last call, in order.
    std::vector<FsCommand> TakeFsCommands();

    // The mouse, in stage twips before the root's own transform. True when a button changed its look.
    bool MouseMove(double x, double y);
    bool MouseDown(double x, double y);
    bool MouseUp(double x, double y);
    bool OverButton() const { return FHovered != 0; }

    // The root clip's position (stage pixels) and rotation (degrees clockwise about its origin).
    double RootX = 0, RootY = 0, RootRotation = 0;
    Matrix RootMatrix() const;

    size_t ObjectCount() const { return FObjects; }
    // Counts the changes to what the display list shows: objects placed, moved or removed, a button's state. While
    // it and the root's properties stay, the frame looks the same, so a view may keep the picture it drew.
    uint64_t DisplayChanges() const { return FDisplayChanges; }

private:
    void ApplyFrame(Clip& clip, int frame);
    void GotoClipFrame(Clip& clip, int frame);
    // Counts a frame's tags against the step's allowance; false when they do not fit.
    bool TakeTags(size_t count);
    void RewindClip(Clip& clip, int frame);
    bool Placeable(const Clip& clip, const PlaceObject& p, const Character*& c) const;
    void Place(Clip& clip, const PlaceObject& p);
    DisplayObject* NewObject(Clip& clip, uint16_t depth);
    void InitObject(Clip& parent, DisplayObject& obj);
    void BuildButtonState(DisplayObject& button, Clip& parent);
    void AdvanceTree(Clip& clip);
    void RunActions(Clip& clip, const ActionList& actions);
    void RunQueue();
    void RunStartQueue();
    bool PlacesAncestor(const Clip& clip, const Character* c) const;
    Clip* FindClip(Clip& clip, uint64_t serial);
    DisplayObject* FindButton(Clip& clip, const Matrix& m, double x, double y);
    DisplayObject* FindObject(Clip& clip, uint64_t serial, Clip** parent);
    bool HitCharacter(const Character* c, const DisplayObject* obj, const Matrix& m, double x, double y,
                      int level) const;
    bool SetButtonState(uint64_t serial, ButtonState s);

    std::shared_ptr<const Movie> FMovie;
    size_t FObjects = 0;
    uint64_t FNextSerial = 1;
    std::unique_ptr<Clip> FRoot;
    // Queued by the serial of the clip's object: an earlier action may remove the clip.
    struct QueuedActions {
        uint64_t Target;
        std::shared_ptr<const ActionList> Actions;
    };
    std::vector<QueuedActions> FQueue;
    std::vector<QueuedActions> FStartQueue; // the first frame's, until Start
    bool FStarted = false;
    std::vector<FsCommand> FFsCommands;
    uint64_t FHovered = 0, FPressed = 0;
    bool FMouseDown = false;
    bool FRunActions = false;
    uint64_t FTick = 0;
    uint64_t FDisplayChanges = 0;
    uint64_t FTagsTick = 0; // the step FStepTags counts for
    size_t FStepTags = 0;
};

} // namespace swf
