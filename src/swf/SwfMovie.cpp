#include "SwfMovie.h"

#include "SwfBudget.h"
#include "SwfReader.h"
#include "SwfShape.h"
#include "SwfText.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <zlib.h>

namespace swf {

namespace {

// Tag codes, as the format document numbers them.
enum TagCode : uint16_t {
    TagEnd = 0, TagShowFrame = 1, TagDefineShape = 2, TagPlaceObject = 4, TagRemoveObject = 5, TagDefineBits = 6,
    TagDefineButton = 7, TagJpegTables = 8, TagSetBackgroundColor = 9, TagDefineFont = 10, TagDefineText = 11,
    TagDoAction = 12, TagDefineFontInfo = 13, TagDefineBitsLossless = 20, TagDefineBitsJpeg2 = 21,
    TagDefineShape2 = 22, TagDefineButtonCxform = 23, TagPlaceObject2 = 26, TagRemoveObject2 = 28,
    TagDefineShape3 = 32, TagDefineText2 = 33, TagDefineButton2 = 34, TagDefineBitsJpeg3 = 35,
    TagDefineBitsLossless2 = 36, TagDefineEditText = 37, TagDefineSprite = 39, TagFrameLabel = 43,
    TagDefineMorphShape = 46, TagDefineFont2 = 48, TagDefineVideoStream = 60, TagVideoFrame = 61,
    TagDefineFontInfo2 = 62, TagFileAttributes = 69, TagPlaceObject3 = 70, TagDefineFont3 = 75,
    TagDefineShape4 = 83, TagDefineMorphShape2 = 84,
};

// A shared list of actions beside its entries: the list, the pointer and its control block.
constexpr size_t kSharedListBytes = sizeof(ActionList) + 2 * sizeof(std::shared_ptr<ActionList>);
// A node of the dictionary or of a label map beyond its value.
constexpr size_t kNodeBytes = 32;

std::string Lower(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(uint8_t(c)));
    return s;
}

size_t EdgeCount(const std::vector<ShapeRecord>& records)
{
    return size_t(std::count_if(records.begin(), records.end(),
                                [](const ShapeRecord& rec) { return rec.Kind != ShapeRecord::Type::StyleChange; }));
}

Shape ReadDefineShape(Reader& r, int tagVersion, ParseBudget& budget)
{
    ShapeVersion v { tagVersion };
    Rect bounds = r.ReadRect();
    bool nonZero = false;
    if (tagVersion == 4) {
        r.ReadRect(); // edge bounds
        uint8_t flags = r.ReadU8();
        nonZero = flags & 0x04;
    }
    auto fills = r.ReadFillStyleArray(v);
    auto lines = r.ReadLineStyleArray(v);
    uint8_t bits = r.ReadU8();
    auto records = r.ReadShapeRecords(v, bits >> 4, bits & 15);
    budget.Charge(EdgeCount(records) * kGeometryBytesPerEdge);
    Shape shape = BuildShape(bounds, std::move(fills), std::move(lines), records, nonZero);
    // The records go once the geometry stands; their style arrays live on in its layers.
    budget.Release(records.size() * sizeof(ShapeRecord));
    return shape;
}

MorphShape ReadDefineMorphShape(Reader& r, bool version2, ParseBudget& budget)
{
    MorphShape m;
    m.StartBounds = r.ReadRect();
    m.EndBounds = r.ReadRect();
    if (version2) {
        r.ReadRect();
        r.ReadRect();
        r.ReadU8();
    }
    uint32_t offset = r.ReadU32();
    size_t afterOffset = r.Position();
    size_t fillCount = r.ReadU8();
    if (fillCount == 0xFF)
        fillCount = r.ReadU16();
    if (fillCount * 2 > r.Remaining())
        throw ESwfError("SWF morph styles run past the end of their tag");
    budget.Charge(fillCount * sizeof(MorphFillStyle));
    for (size_t i = 0; i < fillCount; ++i)
        m.Fills.push_back(r.ReadMorphFillStyle());
    size_t lineCount = r.ReadU8();
    if (lineCount == 0xFF)
        lineCount = r.ReadU16();
    if (lineCount * 4 > r.Remaining())
        throw ESwfError("SWF morph styles run past the end of their tag");
    budget.Charge(lineCount * sizeof(MorphLineStyle));
    for (size_t i = 0; i < lineCount; ++i)
        m.Lines.push_back(r.ReadMorphLineStyle(version2));
    ShapeVersion v { 3 };
    uint8_t bits = r.ReadU8();
    m.StartRecords = r.ReadShapeRecords(v, bits >> 4, bits & 15);
    // The end edges start where the offset says; sequential reading finds the same place in files that agree.
    size_t endStart = afterOffset + offset;
    if (offset != 0 && endStart >= r.Position() && endStart < r.Position() + r.Remaining())
        r.Skip(endStart - r.Position());
    uint8_t endBits = r.ReadU8();
    m.EndRecords = r.ReadShapeRecords(v, endBits >> 4, endBits & 15);
    // The records stay; each ratio drawn builds the geometry of both sides' edges anew.
    budget.Charge((EdgeCount(m.StartRecords) + EdgeCount(m.EndRecords)) * kGeometryBytesPerEdge);
    return m;
}

std::unique_ptr<ButtonCharacter> ReadDefineButton(Reader& r, bool version2)
{
    auto b = std::make_unique<ButtonCharacter>();
    size_t actionOffset = 0;
    size_t offsetFieldPos = 0;
    if (version2) {
        b->TrackAsMenu = r.ReadU8() & 1;
        offsetFieldPos = r.Position();
        actionOffset = r.ReadU16();
    }
    for (;;) {
        uint8_t flags = r.ReadU8();
        if (flags == 0)
            break;
        r.Charge(sizeof(ButtonRecord));
        ButtonRecord rec;
        rec.HitTest = flags & 0x08;
        rec.Down = flags & 0x04;
        rec.Over = flags & 0x02;
        rec.Up = flags & 0x01;
        rec.CharacterId = r.ReadU16();
        rec.Depth = r.ReadU16();
        rec.Transform = r.ReadMatrix();
        if (version2) {
            rec.Cx = r.ReadColorTransform(true);
            if (flags & 0x10)
                rec.Filters = FilterList(r.ReadFilterList());
            if (flags & 0x20)
                rec.BlendMode = r.ReadU8();
        }
        b->Records.push_back(std::move(rec));
    }
    if (!version2) {
        r.Charge(kSharedListBytes);
        b->ReleaseActions.push_back(std::make_shared<ActionList>(r.ReadActionRecords()));
        return b;
    }
    if (actionOffset == 0)
        return b;
    size_t start = offsetFieldPos + actionOffset;
    if (start < r.Position())
        return b;
    r.Skip(std::min(start - r.Position(), r.Remaining()));
    while (!r.AtEnd()) {
        size_t recordStart = r.Position();
        uint16_t size = r.ReadU16();
        uint16_t conditions = r.ReadU16();
        size_t bodyLength = size ? std::min<size_t>(size >= 4 ? size - 4 : 0, r.Remaining()) : r.Remaining();
        Reader body = r.Sub(bodyLength);
        // OverDownToOverUp is the release over the button: bit 3 of the first condition byte.
        if (conditions & 0x0008) {
            r.Charge(kSharedListBytes);
            b->ReleaseActions.push_back(std::make_shared<ActionList>(body.ReadActionRecords()));
        }
        if (size == 0)
            break;
        (void)recordStart;
    }
    return b;
}

} // namespace

int Timeline::FindLabel(const std::string& label) const
{
    auto it = Labels.find(Lower(label));
    return it == Labels.end() ? -1 : it->second;
}

const Character* Movie::Find(uint16_t id) const
{
    auto it = Dictionary.find(id);
    return it == Dictionary.end() ? nullptr : it->second.get();
}

std::string Movie::Utf8(const std::string& text) const
{
    return Version >= 6 ? text : Windows1252ToUtf8(text);
}

std::vector<uint8_t> InflateCapped(std::span<const uint8_t> data, uint64_t limit)
{
    std::vector<uint8_t> out;
    z_stream z {};
    if (inflateInit(&z) != Z_OK)
        return out;
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(std::min<size_t>(data.size(), UINT32_MAX));
    out.reserve(size_t(std::min<uint64_t>(limit, uint64_t(data.size()) * kMaxInflateRatio + 64)));
    constexpr size_t Chunk = 64 * 1024;
    while (out.size() < limit) {
        size_t want = size_t(std::min<uint64_t>(Chunk, limit - out.size()));
        size_t old = out.size();
        out.resize(old + want);
        z.next_out = out.data() + old;
        z.avail_out = uInt(want);
        int rc = inflate(&z, Z_NO_FLUSH);
        out.resize(old + (want - z.avail_out));
        if (rc != Z_OK)
            break; // the end of the stream, or damaged or missing data: keep what came out
        if (z.avail_out != 0 && z.avail_in == 0)
            break;
    }
    inflateEnd(&z);
    return out;
}

std::string Windows1252ToUtf8(const std::string& text)
{
    // The code points of 0x80-0x9F in Windows-1252; the rest of the high half is Latin-1.
    static constexpr char16_t High[32] = { 0x20AC, 0x81, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6,
        0x2030, 0x0160, 0x2039, 0x0152, 0x8D, 0x017D, 0x8F, 0x90, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013,
        0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D, 0x017E, 0x0178 };
    std::string out;
    for (unsigned char c : text) {
        char32_t cp = c >= 0x80 && c < 0xA0 ? High[c - 0x80] : c;
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | cp >> 6);
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xE0 | cp >> 12);
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::shared_ptr<const Movie> Movie::Load(std::span<const uint8_t> file)
{
    if (file.size() < 8)
        throw ESwfError("SWF file is too short");
    auto movie = std::shared_ptr<Movie>(new Movie());
    std::string signature(reinterpret_cast<const char*>(file.data()), 3);
    movie->Version = file[3];
    uint32_t length = uint32_t(file[4]) | uint32_t(file[5]) << 8 | uint32_t(file[6]) << 16 | uint32_t(file[7]) << 24;
    // Version 0 is no movie we play.
    if (movie->Version == 0)
        throw ESwfError("SWF version 0 is not played");
    std::vector<uint8_t> inflated;
    std::span<const uint8_t> body;
    uint64_t declared = length >= 8 ? length - 8 : 0;
    if (signature == "FWS") {
        // A declared length caps what is read; a file shorter than declared plays what it has.
        body = file.subspan(8, size_t(std::min<uint64_t>(declared, file.size() - 8)));
    } else if (signature == "CWS") {
        inflated = InflateCapped(file.subspan(8), std::min<uint64_t>(declared, kMaxInflatedMovie));
        body = inflated;
    } else {
        throw ESwfError("Not a SWF movie this player plays");
    }
    ParseBudget budget(body.size());
    Reader r(body, movie->Version);
    movie->Stage = r.ReadRect();
    uint16_t rate = r.ReadU16();
    movie->FrameRate = rate / 256.0;
    movie->HeaderFrameCount = r.ReadU16();
    // A movie whose data ends before its first ShowFrame or End tag has nothing whole to show; it is refused as a
    // damaged header is.
    if (!movie->ReadTags(r.Rest(), movie->Root, budget) && movie->Root.Frames.empty())
        throw ESwfError("SWF movie ends before its first frame");
    return movie;
}

bool Movie::ReadTags(std::span<const uint8_t> data, Timeline& timeline, ParseBudget& budget,
    std::vector<std::span<const uint8_t>>* videoFrames)
{
    const bool inSprite = videoFrames != nullptr;
    Reader r(data, Version, &budget);
    std::vector<FrameTag> frame;
    bool first = true;
    bool ended = false;
    while (r.Remaining() >= 2 && timeline.Frames.size() < kMaxFrames) {
        uint16_t header = r.ReadU16();
        uint16_t code = header >> 6;
        size_t length = header & 0x3F;
        if (length == 0x3F) {
            if (r.Remaining() < 4)
                break;
            length = r.ReadU32();
        }
        // A tag longer than what is left is cut to the end of the data.
        length = std::min(length, r.Remaining());
        Reader body = r.Sub(length);
        bool wasFirst = first;
        first = false;
        if (code == TagEnd) {
            ended = true;
            break;
        }
        try {
            budget.Charge(kTagCost);
            switch (code) {
            case TagShowFrame:
                budget.Charge(sizeof(frame));
                timeline.Frames.push_back(std::move(frame));
                frame.clear();
                break;
            case TagPlaceObject:
            case TagPlaceObject2:
            case TagPlaceObject3: {
                budget.Charge(sizeof(FrameTag));
                FrameTag t;
                t.Place = code == TagPlaceObject ? body.ReadPlaceObject() : body.ReadPlaceObject2(code == TagPlaceObject3);
                frame.push_back(std::move(t));
                break;
            }
            case TagRemoveObject:
            case TagRemoveObject2: {
                budget.Charge(sizeof(FrameTag));
                FrameTag t;
                t.Kind = FrameTag::Type::Remove;
                if (code == TagRemoveObject)
                    body.ReadU16();
                t.Depth = body.ReadU16();
                frame.push_back(std::move(t));
                break;
            }
            case TagDoAction:
                if (!ActionScript3) {
                    budget.Charge(sizeof(FrameTag) + kSharedListBytes);
                    FrameTag t;
                    t.Kind = FrameTag::Type::Actions;
                    t.Actions = std::make_shared<ActionList>(body.ReadActionRecords());
                    frame.push_back(std::move(t));
                }
                break;
            case TagFrameLabel: {
                std::string label = Lower(body.ReadString());
                budget.Charge(sizeof(std::pair<const std::string, int>) + kNodeBytes);
                timeline.Labels.emplace(label, int(timeline.Frames.size()));
                break;
            }
            case TagSetBackgroundColor:
                if (!inSprite && !HasBackground) {
                    Background = body.ReadRgb();
                    HasBackground = true;
                }
                break;
            case TagFileAttributes:
                // Only the first tag of a SWF 8 file counts.
                if (!inSprite && wasFirst && Version >= 8 && !body.AtEnd())
                    ActionScript3 = body.ReadU8() & 0x08;
                break;
            case TagDefineSprite: {
                // Sprites define nothing inside their own tag list; a sprite there is skipped.
                if (inSprite)
                    break;
                std::vector<std::span<const uint8_t>> spriteVideo;
                try {
                    ReadSprite(body, budget, spriteVideo);
                } catch (const ESwfError&) {
                    if (budget.Exhausted())
                        throw;
                }
                // The frames of a video belong to its stream, not to the sprite that holds their tags: each is
                // read as one at the root is, after the sprite, whether the sprite stays or not.
                for (std::span<const uint8_t> v : spriteVideo) {
                    try {
                        ReadDefinition(TagVideoFrame, v, budget);
                    } catch (const ESwfError&) {
                        if (budget.Exhausted())
                            throw;
                    }
                }
                break;
            }
            case TagVideoFrame:
                if (videoFrames) {
                    budget.Charge(sizeof(std::span<const uint8_t>));
                    videoFrames->push_back(body.Rest());
                } else {
                    ReadDefinition(code, body.Rest(), budget);
                }
                break;
            default:
                if (!inSprite)
                    ReadDefinition(code, body.Rest(), budget);
                break;
            }
        } catch (const ESwfError&) {
            // A damaged tag is skipped by its length, as players do. Over the budget, a character is dropped
            // (inside a sprite, the whole sprite) and the rest plays; a movie over its own budget is refused.
            if (budget.Exhausted() || (inSprite && budget.OverCharacter()))
                throw;
        }
    }
    // Tags after the last ShowFrame make no frame of their own, whether the timeline ends there or is cut: a frame
    // is whole at its ShowFrame. A timeline without any ShowFrame still shows what it places (its frame count 0
    // or not): its tags are its one frame. For a sprite its tag is its whole timeline; the movie's is whole at its
    // End tag, and a movie cut before both has nothing whole to show (Load refuses it).
    if (timeline.Frames.empty() && (inSprite || ended)) {
        budget.Charge(sizeof(frame));
        timeline.Frames.push_back(std::move(frame));
    }
    return ended;
}

void Movie::ReadSprite(Reader& body, ParseBudget& budget, std::vector<std::span<const uint8_t>>& videoFrames)
{
    ParseBudget::CharacterScope scope(budget);
    budget.Charge(sizeof(SpriteCharacter) + kNodeBytes);
    auto sprite = std::make_unique<SpriteCharacter>();
    sprite->Id = body.ReadU16();
    body.ReadU16(); // frame count as declared; the ShowFrame tags count
    ReadTags(body.Rest(), sprite->Frames, budget, &videoFrames);
    Dictionary[sprite->Id] = std::move(sprite);
    scope.Keep();
}

void Movie::ReadDefinition(uint16_t code, std::span<const uint8_t> data, ParseBudget& budget)
{
    Reader r(data, Version, &budget);
    ParseBudget::CharacterScope scope(budget);
    switch (code) {
    case TagDefineShape:
    case TagDefineShape2:
    case TagDefineShape3:
    case TagDefineShape4: {
        budget.Charge(sizeof(ShapeCharacter) + kNodeBytes);
        auto c = std::make_unique<ShapeCharacter>();
        c->Id = r.ReadU16();
        int v = code == TagDefineShape ? 1 : code == TagDefineShape2 ? 2 : code == TagDefineShape3 ? 3 : 4;
        c->Geometry = ReadDefineShape(r, v, budget);
        Dictionary[c->Id] = std::move(c);
        break;
    }
    case TagDefineMorphShape:
    case TagDefineMorphShape2: {
        budget.Charge(sizeof(MorphCharacter) + kNodeBytes);
        auto c = std::make_unique<MorphCharacter>();
        c->Id = r.ReadU16();
        c->Morph = ReadDefineMorphShape(r, code == TagDefineMorphShape2, budget);
        Dictionary[c->Id] = std::move(c);
        break;
    }
    case TagJpegTables:
        budget.Charge(data.size());
        FJpegTables = std::make_shared<std::vector<uint8_t>>(data.begin(), data.end());
        break;
    case TagDefineBits:
    case TagDefineBitsJpeg2:
    case TagDefineBitsJpeg3:
    case TagDefineBitsLossless:
    case TagDefineBitsLossless2: {
        budget.Charge(sizeof(BitmapCharacter) + kNodeBytes + data.size());
        auto c = std::make_unique<BitmapCharacter>();
        c->Id = r.ReadU16();
        c->TagCode = code;
        c->Store = &FBitmaps;
        auto rest = r.Rest();
        c->Data.assign(rest.begin(), rest.end());
        if (code == TagDefineBits)
            c->JpegTables = FJpegTables;
        Dictionary[c->Id] = std::move(c);
        break;
    }
    case TagDefineFont:
    case TagDefineFont2:
    case TagDefineFont3: {
        budget.Charge(sizeof(FontCharacter) + kNodeBytes);
        auto font = code == TagDefineFont ? ReadDefineFont(r) : ReadDefineFont2(r, code == TagDefineFont3);
        uint16_t id = font->Id;
        Dictionary[id] = std::move(font);
        break;
    }
    case TagDefineFontInfo:
    case TagDefineFontInfo2: {
        uint16_t id = r.ReadU16();
        auto it = Dictionary.find(id);
        if (it != Dictionary.end() && it->second->Kind == CharacterType::Font)
            ReadDefineFontInfo(r, static_cast<FontCharacter&>(*it->second), code == TagDefineFontInfo2);
        break;
    }
    case TagDefineText:
    case TagDefineText2: {
        budget.Charge(sizeof(TextCharacter) + kNodeBytes);
        auto text = ReadDefineText(r, code == TagDefineText2);
        uint16_t id = text->Id;
        Dictionary[id] = std::move(text);
        break;
    }
    case TagDefineEditText: {
        budget.Charge(sizeof(EditTextCharacter) + kNodeBytes);
        auto text = ReadDefineEditText(r, *this);
        uint16_t id = text->Id;
        Dictionary[id] = std::move(text);
        break;
    }
    case TagDefineButton:
    case TagDefineButton2: {
        budget.Charge(sizeof(ButtonCharacter) + kNodeBytes);
        uint16_t id = r.ReadU16();
        auto b = ReadDefineButton(r, code == TagDefineButton2);
        b->Id = id;
        if (ActionScript3)
            b->ReleaseActions.clear();
        Dictionary[id] = std::move(b);
        break;
    }
    case TagDefineButtonCxform: {
        uint16_t id = r.ReadU16();
        auto it = Dictionary.find(id);
        if (it == Dictionary.end() || it->second->Kind != CharacterType::Button)
            break;
        for (ButtonRecord& rec : static_cast<ButtonCharacter&>(*it->second).Records) {
            if (r.AtEnd())
                break;
            rec.Cx = r.ReadColorTransform(false);
        }
        break;
    }
    case TagDefineVideoStream: {
        budget.Charge(sizeof(VideoCharacter) + kNodeBytes);
        auto v = std::make_unique<VideoCharacter>();
        v->Id = r.ReadU16();
        r.ReadU16();
        v->Width = r.ReadU16();
        v->Height = r.ReadU16();
        v->Smoothing = r.ReadU8() & 1;
        v->Codec = r.ReadU8();
        Dictionary[v->Id] = std::move(v);
        break;
    }
    case TagVideoFrame: {
        uint16_t id = r.ReadU16();
        uint16_t frame = r.ReadU16();
        auto it = Dictionary.find(id);
        if (it != Dictionary.end() && it->second->Kind == CharacterType::Video) {
            auto rest = r.Rest();
            budget.Charge(rest.size() + sizeof(std::vector<uint8_t>) + kNodeBytes);
            static_cast<VideoCharacter&>(*it->second).Frames[frame].assign(rest.begin(), rest.end());
        }
        break;
    }
    default:
        break; // sounds, scripts of ActionScript 3, metadata and the later versions' tags: nothing to draw
    }
    scope.Keep();
}

} // namespace swf
