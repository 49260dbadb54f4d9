#include "SwfPlayer.h"

#include "SwfShape.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <utility>

namespace swf {

namespace {

// Frame actions that a tick may run, counting the lists that gotos queue in turn: a movie that jumps back and
// forth from its frame scripts stops here instead of hanging the player.
constexpr size_t kMaxActionListsPerTick = 1024;

// Frame tags that one step (the load, a tick, a seek, a button's change) may apply, a frame counting one more: a
// sprite placed thousands of times applies its frames' tags for every one of them. A timeline that would pass it
// stays where it got to and goes on in the next step.
constexpr size_t kMaxTagsPerStep = size_t(1) << 20;

// Operand stack values followed within one action list.
constexpr size_t kMaxStackKept = 64;

bool StartsWithNoCase(const std::string& s, const std::string& prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(uint8_t(s[i])) != std::tolower(uint8_t(prefix[i])))
            return false;
    return true;
}

// The properties a place tag gives, those it has.
void SetProperties(DisplayObject& obj, const PlaceObject& p)
{
    if (p.HasMatrix)
        obj.Transform = p.Transform;
    if (p.HasColorTransform)
        obj.Cx = p.Cx;
    if (p.HasRatio)
        obj.Ratio = p.Ratio;
    if (p.HasName)
        obj.Name = p.Name;
    if (p.HasClipDepth)
        obj.ClipDepth = p.ClipDepth;
    if (p.HasFilters)
        obj.Filters = p.Filters;
    if (p.HasBlendMode)
        obj.BlendMode = p.BlendMode;
    if (p.HasCacheAsBitmap)
        obj.CacheAsBitmap = p.CacheAsBitmap;
}

// A place tag that gives every property its value before any tag.
const PlaceObject& DefaultProperties()
{
    static const PlaceObject all = [] {
        PlaceObject p;
        p.HasMatrix = p.HasColorTransform = p.HasRatio = p.HasName = p.HasClipDepth = true;
        p.HasFilters = p.HasBlendMode = p.HasCacheAsBitmap = true;
        return p;
    }();
    return all;
}

} // namespace

Player::Player(std::shared_ptr<const Movie> movie)
    : FMovie(std::move(movie))
    , FRoot(std::make_unique<Clip>())
{
    FRoot->Frames = &FMovie->Root;
    FRoot->Playing = true;
    FRunActions = true;
    GotoClipFrame(*FRoot, 0);
    FRunActions = false;
    FStartQueue = std::exchange(FQueue, {});
}

Player::~Player()
{
    FRoot.reset();
}

Matrix Player::RootMatrix() const
{
    double r = RootRotation * std::numbers::pi / 180;
    double c = std::cos(r), s = std::sin(r);
    if (!std::isfinite(c) || !std::isfinite(s))
        c = 1, s = 0;
    return Matrix { c, s, -s, c, RootX * 20, RootY * 20 };
}

// ---- timelines ----

void Player::ApplyFrame(Clip& clip, int frame)
{
    clip.Frame = frame;
    for (const FrameTag& t : clip.Frames->Frames[size_t(frame)]) {
        switch (t.Kind) {
        case FrameTag::Type::Place:
            Place(clip, t.Place);
            break;
        case FrameTag::Type::Remove:
            if (clip.Children.erase(t.Depth))
                ++FDisplayChanges;
            break;
        case FrameTag::Type::Actions:
            if (FRunActions)
                FQueue.push_back(QueuedActions { clip.Serial, t.Actions });
            break;
        }
    }
}

void Player::GotoClipFrame(Clip& clip, int frame)
{
    if (!clip.Frames || clip.Frames->Frames.empty())
        return;
    int last = int(clip.Frames->Frames.size()) - 1;
    frame = std::clamp(frame, 0, last);
    if (frame == clip.Frame)
        return;
    if (frame < clip.Frame) {
        RewindClip(clip, frame);
        return;
    }
    bool run = FRunActions;
    for (int f = clip.Frame + 1; f <= frame; ++f) {
        // The frames passed over on the way run no scripts; the one arrived at does.
        FRunActions = run && f == frame;
        if (!TakeTags(clip.Frames->Frames[size_t(f)].size()))
            break;
        ApplyFrame(clip, f);
    }
    FRunActions = run;
}

bool Player::TakeTags(size_t count)
{
    if (FTagsTick != FTick) {
        FTagsTick = FTick;
        FStepTags = 0;
    }
    if (FStepTags + count + 1 > kMaxTagsPerStep)
        return false;
    FStepTags += count + 1;
    return true;
}

// Going back works out from the first frame what the target frame holds, so the list is the same wherever the
// jump began. An object the target frame holds at the same depth, of the same character and placed by the same
// frame's tag, stays as it is (a sprite's own timeline goes on) and takes the properties the timeline gives it
// there; everything else the target frame does not hold goes.
void Player::RewindClip(Clip& clip, int frame)
{
    struct Planned {
        const Character* Char = nullptr;
        int PlacedFrame = 0;
        std::vector<const PlaceObject*> Tags; // from the one that placed it on
    };
    size_t tags = 0;
    for (int f = 0; f <= frame; ++f)
        tags += clip.Frames->Frames[size_t(f)].size();
    if (!TakeTags(tags))
        return;
    ++FDisplayChanges;
    std::map<uint16_t, Planned> plan;
    for (int f = 0; f <= frame; ++f)
        for (const FrameTag& t : clip.Frames->Frames[size_t(f)]) {
            const PlaceObject& p = t.Place;
            const Character* c = nullptr;
            if (t.Kind == FrameTag::Type::Remove) {
                plan.erase(t.Depth);
            } else if (t.Kind == FrameTag::Type::Place && Placeable(clip, p, c)) {
                auto it = plan.find(p.Depth);
                if (p.HasCharacter && (!p.Move || it == plan.end())) {
                    plan[p.Depth] = Planned { c, f, { &p } };
                } else if (it != plan.end()) {
                    if (c)
                        it->second.Char = c;
                    it->second.Tags.push_back(&p);
                }
            }
        }
    for (auto it = clip.Children.begin(); it != clip.Children.end();) {
        auto planned = plan.find(it->first);
        const DisplayObject& obj = *it->second;
        bool same = planned != plan.end() && planned->second.Char == obj.Char
            && planned->second.PlacedFrame == obj.PlacedFrame;
        it = same ? std::next(it) : clip.Children.erase(it);
    }
    clip.Frame = frame;
    for (const auto& [depth, planned] : plan) {
        auto it = clip.Children.find(depth);
        DisplayObject* obj = it == clip.Children.end() ? nullptr : it->second.get();
        bool fresh = !obj;
        if (fresh && !(obj = NewObject(clip, depth)))
            continue;
        obj->PlacedFrame = planned.PlacedFrame;
        SetProperties(*obj, DefaultProperties());
        for (const PlaceObject* p : planned.Tags)
            SetProperties(*obj, *p);
        if (fresh) {
            obj->Char = planned.Char;
            InitObject(clip, *obj);
        }
    }
    if (FRunActions)
        for (const FrameTag& t : clip.Frames->Frames[size_t(frame)])
            if (t.Kind == FrameTag::Type::Actions)
                FQueue.push_back(QueuedActions { clip.Serial, t.Actions });
}

bool Player::PlacesAncestor(const Clip& clip, const Character* c) const
{
    for (const Clip* p = &clip; p; p = p->Parent)
        if (p->Owner == c)
            return true;
    return false;
}

// Whether a place tag acts at all: a character it names must exist and must not end up inside itself or too
// deep. c is that character, null for a tag that only changes the object at its depth.
bool Player::Placeable(const Clip& clip, const PlaceObject& p, const Character*& c) const
{
    c = p.HasCharacter ? FMovie->Find(p.CharacterId) : nullptr;
    if (p.HasCharacter && !c)
        return false;
    return !c || (!PlacesAncestor(clip, c) && clip.Level < kMaxNesting);
}

DisplayObject* Player::NewObject(Clip& clip, uint16_t depth)
{
    if (FObjects >= kMaxObjects)
        return nullptr;
    clip.Children.erase(depth);
    auto o = std::make_unique<DisplayObject>(FObjects);
    o->Serial = FNextSerial++;
    o->Depth = depth;
    o->PlacedFrame = clip.Frame;
    DisplayObject* obj = o.get();
    clip.Children[depth] = std::move(o);
    return obj;
}

void Player::Place(Clip& clip, const PlaceObject& p)
{
    auto it = clip.Children.find(p.Depth);
    DisplayObject* obj = it == clip.Children.end() ? nullptr : it->second.get();
    const Character* c = nullptr;
    if (!Placeable(clip, p, c))
        return;
    bool fresh = p.HasCharacter && (!p.Move || !obj);
    if (fresh) {
        if (!(obj = NewObject(clip, p.Depth)))
            return;
    } else if (!obj) {
        return;
    }
    ++FDisplayChanges;
    SetProperties(*obj, p);
    if (c && (fresh || obj->Char != c)) {
        obj->Char = c;
        obj->Sprite.reset();
        InitObject(clip, *obj);
    }
}

void Player::InitObject(Clip& parent, DisplayObject& obj)
{
    if (obj.Char->Kind == CharacterType::Sprite) {
        auto clip = std::make_unique<Clip>();
        clip->Frames = &static_cast<const SpriteCharacter*>(obj.Char)->Frames;
        clip->Owner = obj.Char;
        clip->Parent = &parent;
        clip->Serial = obj.Serial;
        clip->Level = parent.Level + 1;
        clip->BornTick = FTick;
        obj.Sprite = std::move(clip);
        GotoClipFrame(*obj.Sprite, 0);
    } else if (obj.Char->Kind == CharacterType::Button) {
        BuildButtonState(obj, parent);
    }
}

void Player::BuildButtonState(DisplayObject& button, Clip& parent)
{
    ++FDisplayChanges;
    auto clip = std::make_unique<Clip>();
    clip->Owner = button.Char;
    clip->Parent = &parent;
    clip->Serial = button.Serial;
    clip->Level = parent.Level + 1;
    clip->BornTick = FTick;
    button.Sprite = std::move(clip);
    if (button.Sprite->Level >= kMaxNesting)
        return;
    for (const ButtonRecord& r : static_cast<const ButtonCharacter*>(button.Char)->Records) {
        bool shown = button.State == ButtonState::Up ? r.Up : button.State == ButtonState::Over ? r.Over : r.Down;
        if (!shown)
            continue;
        PlaceObject p;
        p.Depth = r.Depth;
        p.HasCharacter = true;
        p.CharacterId = r.CharacterId;
        p.HasMatrix = true;
        p.Transform = r.Transform;
        p.HasColorTransform = true;
        p.Cx = r.Cx;
        p.HasFilters = !r.Filters.empty();
        p.Filters = r.Filters;
        p.HasBlendMode = true;
        p.BlendMode = r.BlendMode;
        Place(*button.Sprite, p);
    }
}

void Player::Start()
{
    if (FStarted)
        return;
    ++FTick;
    FRunActions = true;
    RunStartQueue();
    FRunActions = false;
}

void Player::RunStartQueue()
{
    FStarted = true;
    FQueue = std::exchange(FStartQueue, {});
    RunQueue();
}

void Player::GotoFrame(int frame)
{
    bool run = FRunActions;
    FRunActions = false;
    ++FTick;
    GotoClipFrame(*FRoot, frame);
    FRunActions = run;
    Frozen = true;
    // The first frame left before it was shown: its actions never run.
    if (!FStarted && FRoot->Frame != 0) {
        FStarted = true;
        FStartQueue.clear();
    }
}

void Player::AdvanceTree(Clip& clip)
{
    for (auto& [depth, obj] : clip.Children) {
        Clip* child = obj->Sprite.get();
        if (!child || child->BornTick == FTick)
            continue;
        if (child->Frames && child->Playing && child->Frames->Frames.size() > 1) {
            int next = child->Frame + 1;
            // Sprites loop.
            GotoClipFrame(*child, next >= int(child->Frames->Frames.size()) ? 0 : next);
        }
        AdvanceTree(*child);
    }
}

void Player::Tick()
{
    if (Frozen)
        return;
    ++FTick;
    FRunActions = true;
    // The first frame's actions come before the move on: a stop() there keeps the movie on its first frame.
    if (!FStarted)
        RunStartQueue();
    if (FRoot->Playing && TotalFrames() > 0) {
        int next = FRoot->Frame + 1;
        if (next >= TotalFrames()) {
            if (!Loop)
                FRoot->Playing = false;
            else if (TotalFrames() > 1)
                GotoClipFrame(*FRoot, 0);
        } else {
            GotoClipFrame(*FRoot, next);
        }
    }
    AdvanceTree(*FRoot);
    RunQueue();
    FRunActions = false;
}

std::vector<FsCommand> Player::TakeFsCommands()
{
    return std::exchange(FFsCommands, {});
}

// ---- actions ----

Clip* Player::FindClip(Clip& clip, uint64_t serial)
{
    if (clip.Serial == serial)
        return &clip;
    for (auto& [depth, obj] : clip.Children)
        if (obj->Sprite)
            if (Clip* c = FindClip(*obj->Sprite, serial))
                return c;
    return nullptr;
}

void Player::RunQueue()
{
    for (size_t i = 0; i < FQueue.size() && i < kMaxActionListsPerTick; ++i) {
        QueuedActions q = FQueue[i];
        if (Clip* c = FindClip(*FRoot, q.Target))
            RunActions(*c, *q.Actions);
    }
    FQueue.clear();
}

void Player::RunActions(Clip& clip, const ActionList& actions)
{
    using Op = Action::Op;
    bool elsewhere = false; // actions aimed at another clip by SetTarget are skipped
    // The top of the operand stack as far as we follow it; below it, and after an action whose effect on the
    // stack we do not model, values are unknown.
    std::vector<ActionValue> stack;
    auto pop = [&stack] {
        ActionValue v;
        if (!stack.empty()) {
            v = std::move(stack.back());
            stack.pop_back();
        }
        return v;
    };
    auto jump = [&](int frame, bool play) {
        GotoClipFrame(clip, frame);
        clip.Playing = play;
    };
    // Only FSCommands leave the movie; every other URL is ignored.
    auto getUrl = [&](const std::string& url, const std::string& target) {
        if (StartsWithNoCase(url, "FSCommand:"))
            FFsCommands.push_back(FsCommand { FMovie->Utf8(url.substr(10)), FMovie->Utf8(target) });
    };
    for (const Action& a : actions) {
        switch (a.Kind) {
        case Op::Push:
            stack.insert(stack.end(), a.Pushed.begin(), a.Pushed.end());
            if (stack.size() > kMaxStackKept)
                stack.erase(stack.begin(), stack.end() - kMaxStackKept);
            continue;
        case Op::SetTarget:
            elsewhere = !a.Text.empty();
            continue;
        case Op::Other:
            stack.clear();
            continue;
        default:
            break;
        }
        // Pops happen whichever clip the actions aim at.
        ActionValue top, below;
        if (a.Kind == Op::GotoFrame2) {
            top = pop();
        } else if (a.Kind == Op::GetUrl2) {
            top = pop(); // the target
            below = pop(); // the URL
        }
        if (elsewhere)
            continue;
        switch (a.Kind) {
        case Op::Play: clip.Playing = true; break;
        case Op::Stop: clip.Playing = false; break;
        case Op::NextFrame: jump(clip.Frame + 1, false); break;
        case Op::PreviousFrame: jump(clip.Frame - 1, false); break;
        case Op::GotoFrame: jump(int(a.Frame), false); break;
        case Op::GotoLabel:
            if (int f = clip.Frames ? clip.Frames->FindLabel(a.Text) : -1; f >= 0)
                jump(f, false);
            break;
        case Op::GotoFrame2: {
            if (!clip.Frames)
                break;
            int frame = -1;
            if (top.Kind == ActionValue::Type::String) {
                const std::string& label = top.String();
                frame = clip.Frames->FindLabel(label);
                if (frame < 0 && !label.empty()
                    && std::all_of(label.begin(), label.end(), [](char ch) { return std::isdigit(uint8_t(ch)); }))
                    frame = int(std::min<long>(std::strtol(label.c_str(), nullptr, 10), 1 << 20)) - 1;
            } else if (top.Kind == ActionValue::Type::Number && std::isfinite(top.Number)) {
                frame = int(std::clamp(top.Number, -1.0, double(1 << 20))) - 1;
            }
            if (frame >= 0)
                jump(frame + a.SceneBias, a.PlayFlag);
            break;
        }
        case Op::GetUrl: getUrl(a.Text, a.Target); break;
        case Op::GetUrl2:
            // fscommand(command, arguments) compiles to a push of "FSCommand:" + command and the arguments.
            if (below.Kind == ActionValue::Type::String && top.Kind == ActionValue::Type::String)
                getUrl(below.String(), top.String());
            break;
        default:
            break;
        }
    }
}

// ---- buttons ----

bool Player::HitCharacter(const Character* c, const DisplayObject* obj, const Matrix& m, double x, double y,
                          int level) const
{
    if (!c || level > kMaxNesting)
        return false;
    Matrix inv = m.Inverted();
    double lx, ly;
    inv.Apply(x, y, lx, ly);
    switch (c->Kind) {
    case CharacterType::Shape:
    case CharacterType::Morph: {
        const Shape* s = nullptr;
        Shape morph;
        if (c->Kind == CharacterType::Shape) {
            s = &static_cast<const ShapeCharacter*>(c)->Geometry;
        } else {
            morph = InterpolateMorph(static_cast<const MorphCharacter*>(c)->Morph, obj ? obj->Ratio / 65535.0 : 0);
            s = &morph;
        }
        const Rect& b = s->Bounds;
        if (lx < b.XMin || lx > b.XMax || ly < b.YMin || ly > b.YMax)
            return false;
        for (const ShapeLayer& layer : s->Layers)
            for (const StyledPath& p : layer.FillPaths)
                if (PathContains(p.Commands, lx, ly, s->NonZeroWinding))
                    return true;
        return false;
    }
    case CharacterType::Text: {
        const Rect& b = static_cast<const TextCharacter*>(c)->Bounds;
        Matrix ti = static_cast<const TextCharacter*>(c)->Transform.Inverted();
        double tx, ty;
        ti.Apply(lx, ly, tx, ty);
        return tx >= b.XMin && tx <= b.XMax && ty >= b.YMin && ty <= b.YMax;
    }
    case CharacterType::EditText: {
        const Rect& b = static_cast<const EditTextCharacter*>(c)->Bounds;
        return lx >= b.XMin && lx <= b.XMax && ly >= b.YMin && ly <= b.YMax;
    }
    case CharacterType::Sprite:
        if (obj && obj->Sprite)
            for (const auto& [d, child] : obj->Sprite->Children)
                if (HitCharacter(child->Char, child.get(), m * child->Transform, x, y, level + 1))
                    return true;
        return false;
    default:
        return false;
    }
}

DisplayObject* Player::FindButton(Clip& clip, const Matrix& m, double x, double y)
{
    for (auto it = clip.Children.rbegin(); it != clip.Children.rend(); ++it) {
        DisplayObject& obj = *it->second;
        if (!obj.Char || obj.ClipDepth)
            continue;
        Matrix om = m * obj.Transform;
        if (obj.Char->Kind == CharacterType::Button) {
            for (const ButtonRecord& r : static_cast<const ButtonCharacter*>(obj.Char)->Records)
                if (r.HitTest && HitCharacter(FMovie->Find(r.CharacterId), nullptr, om * r.Transform, x, y, clip.Level))
                    return &obj;
        } else if (obj.Char->Kind == CharacterType::Sprite && obj.Sprite) {
            if (DisplayObject* b = FindButton(*obj.Sprite, om, x, y))
                return b;
        }
    }
    return nullptr;
}

DisplayObject* Player::FindObject(Clip& clip, uint64_t serial, Clip** parent)
{
    for (auto& [depth, obj] : clip.Children) {
        if (obj->Serial == serial) {
            *parent = &clip;
            return obj.get();
        }
        if (obj->Sprite)
            if (DisplayObject* o = FindObject(*obj->Sprite, serial, parent))
                return o;
    }
    return nullptr;
}

bool Player::SetButtonState(uint64_t serial, ButtonState s)
{
    Clip* parent = nullptr;
    DisplayObject* b = serial ? FindObject(*FRoot, serial, &parent) : nullptr;
    if (!b || b->State == s)
        return false;
    b->State = s;
    ++FTick;
    BuildButtonState(*b, *parent);
    return true;
}

bool Player::MouseMove(double x, double y)
{
    DisplayObject* hit = FindButton(*FRoot, RootMatrix(), x, y);
    uint64_t serial = hit ? hit->Serial : 0;
    bool changed = false;
    if (serial != FHovered) {
        changed |= SetButtonState(FHovered, ButtonState::Up);
        FHovered = serial;
    }
    ButtonState want = FMouseDown && FPressed == serial ? ButtonState::Down : ButtonState::Over;
    changed |= SetButtonState(FHovered, want);
    return changed;
}

bool Player::MouseDown(double x, double y)
{
    bool changed = MouseMove(x, y);
    FMouseDown = true;
    FPressed = FHovered;
    changed |= SetButtonState(FPressed, ButtonState::Down);
    return changed;
}

bool Player::MouseUp(double x, double y)
{
    bool changed = MouseMove(x, y);
    FMouseDown = false;
    uint64_t pressed = std::exchange(FPressed, 0);
    if (!pressed || pressed != FHovered)
        return changed;
    changed |= SetButtonState(pressed, ButtonState::Over);
    Clip* parent = nullptr;
    DisplayObject* b = FindObject(*FRoot, pressed, &parent);
    if (!b)
        return changed;
    // Release actions act on the timeline that holds the button, after the first frame's own.
    Start();
    FRunActions = true;
    for (const auto& actions : static_cast<const ButtonCharacter*>(b->Char)->ReleaseActions)
        FQueue.push_back(QueuedActions { parent->Serial, actions });
    RunQueue();
    FRunActions = false;
    return true;
}

} // namespace swf
