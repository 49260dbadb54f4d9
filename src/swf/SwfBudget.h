#pragma once

// What reading a movie may build. A parsed record costs many times its bytes (a 2-byte tag becomes a 200-byte
// frame entry, a 3-byte edge a 100-byte record and its geometry), so every reader charges the objects it keeps, in
// bytes, against one budget that grows with the movie's size up to a fixed cap.

#include "SwfReader.h"

#include <cstddef>

namespace swf {

// Any movie may build kParsedBytesBase, plus kParsedBytesPerByte for each byte of its body (inflated: a byte of
// edges or glyphs builds up to a few hundred), and never more than kMaxParsedBytes: with the largest inflated body
// the whole load stays within about half a gigabyte.
inline constexpr size_t kParsedBytesBase = 16u << 20;
inline constexpr size_t kParsedBytesPerByte = 512;
inline constexpr size_t kMaxParsedBytes = 192u << 20;
// One character (shape, morph shape, font, text, button, sprite) may build at most this much; a larger one is
// dropped and the rest of the movie plays.
inline constexpr size_t kMaxCharacterBytes = 48u << 20;
// Every tag read costs at least this much, so that millions of tags that keep nothing still end quickly.
inline constexpr size_t kTagCost = 16;
// What building the geometry of one edge costs: its absolute form on each side that has a fill, the contour
// index, the path commands of fills and strokes, and the copy the renderer draws from.
inline constexpr size_t kGeometryBytesPerEdge = 256;
// What one glyph of static text costs beyond its record: drawing it fills an outline of a few edges. So one text
// holds at most about 90,000 glyphs, some 30 pages.
inline constexpr size_t kDrawBytesPerGlyph = 512;
// A timeline has at most this many frames, the most a movie is made with; later ShowFrame tags and everything
// after them are not read.
inline constexpr size_t kMaxFrames = 16000;

class ParseBudget {
public:
    // The budget of a movie whose body has the given number of bytes.
    explicit ParseBudget(size_t bodyBytes);

    // Adds bytes about to be built; raises ESwfError when they do not fit the character being read or the movie.
    void Charge(size_t bytes);
    // Gives back bytes whose objects were freed.
    void Release(size_t bytes);
    size_t Used() const { return FUsed; }
    size_t Limit() const { return FLimit; }
    // The movie's own limit was reached: the movie cannot be read within its budget.
    bool Exhausted() const { return FExhausted; }
    // The character being read went over its own limit.
    bool OverCharacter() const { return FOverCharacter; }

    // Reading one character: what it builds counts against kMaxCharacterBytes too, and is given back when the
    // character is dropped (an exception leaves the scope before Keep). A movie defines its characters one at a
    // time: scopes do not nest.
    class CharacterScope {
    public:
        explicit CharacterScope(ParseBudget& budget);
        ~CharacterScope();
        CharacterScope(const CharacterScope&) = delete;
        CharacterScope& operator=(const CharacterScope&) = delete;
        void Keep() { FKept = true; }

    private:
        ParseBudget& FBudget;
        size_t FStart;
        bool FKept = false;
    };

private:
    size_t FLimit;
    size_t FUsed = 0;
    size_t FCharacterStart = 0;
    bool FInCharacter = false;
    bool FOverCharacter = false;
    bool FExhausted = false;
};

} // namespace swf
