#pragma once

// A loaded movie: its header, the dictionary of characters and the root timeline. Reading happens once, on load;
// bitmaps, glyph outlines and video frames are decoded when first drawn.

#include "SwfBitmap.h"
#include "SwfRecords.h"

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <utility>
#include <string>
#include <unordered_map>
#include <vector>

namespace swf {

class ParseBudget;
class Reader;

// Limits of what a movie may make us do; what reading may build is in SwfBudget.h.
inline constexpr uint64_t kMaxInflatedMovie = 256ull << 20;
inline constexpr int kMaxNesting = 64;
inline constexpr size_t kMaxObjects = 65536;
inline constexpr int kMaxBitmapSide = 8191;
inline constexpr int64_t kMaxBitmapPixels = 16 << 20;

// A frame's display-list and script tags, in file order.
struct FrameTag {
    enum class Type : uint8_t { Place, Remove, Actions } Kind = Type::Place;
    PlaceObject Place;
    uint16_t Depth = 0; // Remove
    std::shared_ptr<const ActionList> Actions;
};

struct Timeline {
    std::vector<std::vector<FrameTag>> Frames; // one entry per ShowFrame
    std::map<std::string, int> Labels; // lower case
    int FindLabel(const std::string& label) const; // -1 when absent; compared without case
};

enum class CharacterType : uint8_t { Shape, Morph, Bitmap, Font, Text, EditText, Sprite, Button, Video };

struct Character {
    explicit Character(CharacterType t) : Kind(t) {}
    virtual ~Character() = default;
    const CharacterType Kind;
    uint16_t Id = 0;
};

struct ShapeCharacter : Character {
    ShapeCharacter() : Character(CharacterType::Shape) {}
    Shape Geometry;
};

struct MorphCharacter : Character {
    MorphCharacter() : Character(CharacterType::Morph) {}
    MorphShape Morph;
};

struct BitmapCharacter : Character {
    BitmapCharacter() : Character(CharacterType::Bitmap) {}
    uint16_t TagCode = 0;
    std::vector<uint8_t> Data; // the tag after its character id
    std::shared_ptr<const std::vector<uint8_t>> JpegTables;
    BitmapStore* Store = nullptr; // the movie's; without one every call decodes anew
    // The decoded pixels, through the movie's store; an undecodable, oversized or over-budget bitmap is an empty
    // one. Never null.
    std::shared_ptr<const Bitmap> Pixels() const;
    // Decodes the data into out when decoding it takes at most maxPixels pixels at once: the picture's, and a GIF's
    // frames besides. need is set to what it takes whenever that is known, also when it does not fit.
    bool Decode(Bitmap& out, int64_t maxPixels, int64_t& need) const;
};

struct FontCharacter : Character {
    FontCharacter() : Character(CharacterType::Font) {}
    std::vector<Path> Glyphs;
    std::vector<uint16_t> Codes;
    std::vector<int16_t> Advances;
    double EmSquare = 1024; // 20480 for DefineFont3
    std::string Name;
    bool Bold = false, Italic = false;
    double Ascent = 0, Descent = 0; // EM units
    int GlyphForCode(uint16_t code) const; // -1 when absent
    // Sorts the codes for GlyphForCode; called whenever Codes changes.
    void IndexCodes();

private:
    std::vector<std::pair<uint16_t, uint16_t>> FCodeIndex; // code, glyph: the first glyph of each code first
};

struct TextGlyph {
    uint32_t Index = 0;
    int32_t Advance = 0;
};
struct TextRun {
    uint16_t FontId = 0;
    uint16_t Height = 0;
    Rgba Color;
    double X = 0, Y = 0;
    std::vector<TextGlyph> Glyphs;
};

struct TextCharacter : Character {
    TextCharacter() : Character(CharacterType::Text) {}
    Rect Bounds;
    Matrix Transform;
    std::vector<TextRun> Runs;
};

// A span of the initial text of an edit field with its look.
struct TextSpan {
    std::string Text; // UTF-8; "\n" breaks a line
    std::string FontName;
    uint16_t Height = 240;
    Rgba Color;
    bool Bold = false, Italic = false, Underline = false;
    uint8_t Align = 0; // 0 left, 1 right, 2 centre, 3 justify
};

struct EditTextCharacter : Character {
    EditTextCharacter() : Character(CharacterType::EditText) {}
    Rect Bounds;
    uint16_t FontId = 0;
    bool WordWrap = false, Multiline = false, Border = false, UseOutlines = false, Html = false, Password = false;
    uint16_t LeftMargin = 0, RightMargin = 0, Indent = 0;
    int16_t Leading = 0;
    std::vector<TextSpan> Spans;
};

struct SpriteCharacter : Character {
    SpriteCharacter() : Character(CharacterType::Sprite) {}
    Timeline Frames;
};

struct ButtonRecord {
    bool Up = false, Over = false, Down = false, HitTest = false;
    uint16_t CharacterId = 0;
    uint16_t Depth = 0;
    Matrix Transform;
    ColorTransform Cx;
    FilterList Filters;
    uint8_t BlendMode = 0;
};

struct ButtonCharacter : Character {
    ButtonCharacter() : Character(CharacterType::Button) {}
    std::vector<ButtonRecord> Records;
    std::vector<std::shared_ptr<const ActionList>> ReleaseActions; // run when released over the button
    bool TrackAsMenu = false;
};

struct VideoCharacter : Character {
    VideoCharacter() : Character(CharacterType::Video) {}
    uint16_t Width = 0, Height = 0;
    uint8_t Codec = 0;
    bool Smoothing = false;
    std::map<uint16_t, std::vector<uint8_t>> Frames; // frame number -> packet
};

class Movie {
public:
    // Reads a whole movie file; raises ESwfError for a file that is no movie we play (unknown signature,
    // version 0, LZMA, a broken header, data that ends before the first frame).
    static std::shared_ptr<const Movie> Load(std::span<const uint8_t> file);

    int Version = 0;
    Rect Stage;
    double FrameRate = 12; // frames per second, as stored
    uint16_t HeaderFrameCount = 0;
    bool HasBackground = false;
    Rgba Background { 255, 255, 255, 255 };
    bool ActionScript3 = false;
    Timeline Root;
    std::unordered_map<uint16_t, std::unique_ptr<Character>> Dictionary;

    const Character* Find(uint16_t id) const;
    // The movie's decoded bitmaps: drawing decodes into them (see SwfBitmap.h).
    BitmapStore& Bitmaps() const { return FBitmaps; }
    // Text of the movie in UTF-8: as stored from SWF 6 on, converted from Windows-1252 before.
    std::string Utf8(const std::string& text) const;

private:
    // True when the tags end with an End tag, false when the data ends first (or the timeline is full). A sprite's
    // VideoFrame tags are gathered into videoFrames (their bodies) for the caller to read.
    bool ReadTags(std::span<const uint8_t> data, Timeline& timeline, ParseBudget& budget,
        std::vector<std::span<const uint8_t>>* videoFrames = nullptr);
    void ReadSprite(Reader& body, ParseBudget& budget, std::vector<std::span<const uint8_t>>& videoFrames);
    void ReadDefinition(uint16_t code, std::span<const uint8_t> body, ParseBudget& budget);
    std::shared_ptr<const std::vector<uint8_t>> FJpegTables;
    mutable BitmapStore FBitmaps;
};

// zlib never expands more than about 1032 to 1: a size beyond that cannot come out of the data.
inline constexpr uint64_t kMaxInflateRatio = 1032;

// Inflates a zlib stream into at most limit bytes, stopping early when the data ends or is damaged. The output's
// room is reserved once for the most the data can give (a declared size alone reserves nothing), so a large body
// is written in place instead of being copied as it grows.
std::vector<uint8_t> InflateCapped(std::span<const uint8_t> data, uint64_t limit);

// Windows-1252 to UTF-8.
std::string Windows1252ToUtf8(const std::string& text);

} // namespace swf
