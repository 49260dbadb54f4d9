#pragma once

// Reads the records of a SWF movie from a byte span, one Read function per record in the order the format
// document lists them. Every read checks the bytes left and raises ESwfError when the span runs out.

#include "Exceptions.h"
#include "SwfRecords.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace swf {

KV_DECLARE_EXCEPTION(ESwfError, Exception)

class ParseBudget;

// Which variant of a shape tag the style and record readers are reading: colours with alpha from DefineShape3,
// LINESTYLE2 and extended gradients from DefineShape4.
struct ShapeVersion {
    int Tag = 1; // 1-4; glyph shapes use 1
    bool HasAlpha() const { return Tag >= 3; }
};

class Reader {
public:
    // With a budget, every record list the reader builds is charged to it (see SwfBudget.h).
    Reader(std::span<const uint8_t> data, int swfVersion = 9, ParseBudget* budget = nullptr)
        : FData(data), FVersion(swfVersion), FBudget(budget)
    {
    }

    size_t Position() const { return FPos; }
    size_t Remaining() const { return FData.size() - FPos; }
    bool AtEnd() const { return FPos >= FData.size(); }
    int SwfVersion() const { return FVersion; }
    ParseBudget* Budget() const { return FBudget; }
    // Charges bytes about to be built to the budget, when there is one.
    void Charge(size_t bytes);
    // The last charge failed: a handler that skips a damaged record lets this error through.
    bool OverBudget() const;
    std::span<const uint8_t> Rest() const { return FData.subspan(FPos); }
    // A reader over the next count bytes; this one moves past them.
    Reader Sub(size_t count);
    void Skip(size_t count);

    // Basic types.
    uint8_t ReadU8();
    uint16_t ReadU16();
    uint32_t ReadU32();
    int16_t ReadS16() { return int16_t(ReadU16()); }
    float ReadFloat();
    double ReadFixed() { return int32_t(ReadU32()) / 65536.0; }
    double ReadFixed8() { return ReadS16() / 256.0; }
    std::string ReadString(); // up to the 0 byte, which is consumed
    // The same without a copy: a view of the reader's bytes.
    std::string_view ReadStringView();
    std::span<const uint8_t> ReadBytes(size_t count);
    uint32_t ReadUB(int bits);
    int32_t ReadSB(int bits);
    double ReadFB(int bits) { return ReadSB(bits) / 65536.0; }
    void Align() { FBitCount = 0; }

    Rect ReadRect();
    Matrix ReadMatrix();
    ColorTransform ReadColorTransform(bool withAlpha);
    Rgba ReadRgb();
    Rgba ReadRgba();
    Rgba ReadArgb();

    // Shapes.
    Gradient ReadGradient(ShapeVersion v, bool focal);
    FillStyle ReadFillStyle(ShapeVersion v);
    std::vector<FillStyle> ReadFillStyleArray(ShapeVersion v);
    LineStyle ReadLineStyle(ShapeVersion v);
    std::vector<LineStyle> ReadLineStyleArray(ShapeVersion v);
    // Records up to the end record; the bit widths come in and change with new styles.
    std::vector<ShapeRecord> ReadShapeRecords(ShapeVersion v, int fillBits, int lineBits);

    // Morph shapes.
    MorphFillStyle ReadMorphFillStyle();
    MorphLineStyle ReadMorphLineStyle(bool version2);

    // Display list.
    PlaceObject ReadPlaceObject(); // the first form: id, depth, matrix, optional colour transform
    PlaceObject ReadPlaceObject2(bool version3);
    Filter ReadFilter();
    std::vector<Filter> ReadFilterList();

    // Actions up to the end code or the end of the span.
    ActionList ReadActionRecords();

private:
    void Need(size_t count) const;
    uint8_t NextBit();
    void SkipClipActions();

    std::span<const uint8_t> FData;
    size_t FPos = 0;
    int FVersion;
    ParseBudget* FBudget;
    uint8_t FBitBuffer = 0;
    int FBitCount = 0; // bits left in FBitBuffer
};

// The largest number of styles or records a single array may declare before the bytes are checked; a count is
// always checked against the bytes really left as well.
inline constexpr size_t kMaxGradientRecords = 15;

} // namespace swf
