#pragma once

// Plain records of a SWF movie as the reader returns them. Coordinates are in twips (1/20 pixel) unless a field
// says otherwise. Nothing here knows how a record is painted.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace swf {

struct Rect {
    int32_t XMin = 0, XMax = 0, YMin = 0, YMax = 0;
};

struct Rgba {
    uint8_t R = 0, G = 0, B = 0, A = 255;
    bool operator==(const Rgba&) const = default;
};

// x' = A*x + C*y + Tx, y' = B*x + D*y + Ty (B and C are the format's RotateSkew0 and RotateSkew1).
struct Matrix {
    double A = 1, B = 0, C = 0, D = 1, Tx = 0, Ty = 0;

    Matrix operator*(const Matrix& inner) const; // this after inner
    Matrix Inverted() const; // the identity when singular
    void Apply(double x, double y, double& ox, double& oy) const
    {
        ox = A * x + C * y + Tx;
        oy = B * x + D * y + Ty;
    }
};

// c' = clamp(c * Mult + Add); multipliers as fractions (1 = unchanged), additions in 0-255 units. R, G, B, A.
struct ColorTransform {
    float Mult[4] = { 1, 1, 1, 1 };
    float Add[4] = { 0, 0, 0, 0 };

    ColorTransform operator*(const ColorTransform& inner) const; // this after inner
    Rgba Apply(Rgba c) const;
    bool IsIdentity() const;
};

struct GradientRecord {
    uint8_t Ratio = 0;
    Rgba Color;
};

enum class Spread : uint8_t { Pad = 0, Reflect = 1, Repeat = 2 };

struct Gradient {
    Matrix Transform; // from the +-16384 gradient square to shape space
    Spread SpreadMode = Spread::Pad;
    bool LinearRgb = false;
    std::vector<GradientRecord> Records;
    double FocalPoint = 0; // -1..1, focal gradients only
};

enum class FillKind : uint8_t { Solid, Linear, Radial, Focal, Bitmap };

struct FillStyle {
    FillKind Kind = FillKind::Solid;
    Rgba Color;
    Gradient Grad;
    uint16_t BitmapId = 0;
    Matrix BitmapMatrix; // one bitmap pixel is one twip before it
    bool Repeat = true;
    bool Smooth = true;
};

enum class Cap : uint8_t { Round = 0, None = 1, Square = 2 };
enum class Join : uint8_t { Round = 0, Bevel = 1, Miter = 2 };

struct LineStyle {
    uint16_t Width = 0; // twips; 0 is a hairline
    Rgba Color;
    Cap StartCap = Cap::Round, EndCap = Cap::Round;
    Join JoinStyle = Join::Round;
    double MiterLimit = 3;
    bool NoHScale = false, NoVScale = false, NoClose = false;
    bool HasFill = false;
    FillStyle Fill;
};

// One record of a shape's record list.
struct ShapeRecord {
    enum class Type : uint8_t { StyleChange, Straight, Curve } Kind = Type::StyleChange;
    // Edges: deltas. Straight uses Dx/Dy; a curve has its control delta (Cx, Cy) and anchor delta (Dx, Dy)
    // relative to the control point.
    int32_t Cx = 0, Cy = 0, Dx = 0, Dy = 0;
    // Style change.
    bool HasMove = false, HasFill0 = false, HasFill1 = false, HasLine = false, HasNewStyles = false;
    int32_t MoveX = 0, MoveY = 0;
    uint32_t Fill0 = 0, Fill1 = 0, Line = 0;
    std::vector<FillStyle> NewFills;
    std::vector<LineStyle> NewLines;
};

// ---- geometry built from records ----

struct PathCommand {
    enum Verb : uint8_t { Move, Line, Quad } Kind = Move;
    float Cx = 0, Cy = 0, X = 0, Y = 0;
};
using Path = std::vector<PathCommand>;

struct StyledPath {
    uint32_t Style = 0; // index into the layer's styles, 0-based
    Path Commands;
    // Fills: a later fill path of the layer whose region is exactly this one, or none (past the end).
    uint32_t SameRegionAs = UINT32_MAX;
};

// Everything between two StateNewStyles records: drawn fills first, then strokes.
struct ShapeLayer {
    std::vector<FillStyle> Fills;
    std::vector<LineStyle> Lines;
    std::vector<StyledPath> FillPaths;
    std::vector<StyledPath> StrokePaths;
    // Some edge has one fill on one side and another on the other: the fills meet along it.
    bool FillsMeet = false;
};

struct Shape {
    Rect Bounds;
    bool NonZeroWinding = false;
    std::vector<ShapeLayer> Layers;
};

// ---- morph shapes ----

struct MorphFillStyle {
    FillStyle Start, End;
};
struct MorphLineStyle {
    LineStyle Start, End;
};
struct MorphShape {
    Rect StartBounds, EndBounds;
    std::vector<MorphFillStyle> Fills;
    std::vector<MorphLineStyle> Lines;
    std::vector<ShapeRecord> StartRecords, EndRecords;
};

// ---- filters ----

enum class FilterKind : uint8_t {
    DropShadow = 0, Blur = 1, Glow = 2, Bevel = 3, GradientGlow = 4, Convolution = 5, ColorMatrix = 6,
    GradientBevel = 7
};

struct Filter {
    FilterKind Kind = FilterKind::Blur;
    Rgba Color, Highlight; // shadow/glow colour; bevel highlight
    std::vector<GradientRecord> Gradient; // gradient glow and bevel
    double BlurX = 0, BlurY = 0; // pixels
    double Angle = 0, Distance = 0; // radians, pixels
    double Strength = 1;
    bool Inner = false, Knockout = false, OnTop = false, CompositeSource = true;
    int Passes = 1;
    // Convolution.
    int MatrixX = 0, MatrixY = 0;
    float Divisor = 1, Bias = 0;
    std::vector<float> Matrix; // convolution (X*Y) or colour matrix (20)
    Rgba DefaultColor;
    bool Clamp = true, PreserveAlpha = false;
};

// A placement's filters, shared by every object placed with them: a sprite placed thousands of times copies a
// pointer, not its filters' matrices. Reads as a constant list.
class FilterList {
public:
    FilterList() = default;
    explicit FilterList(std::vector<Filter> filters)
        : FFilters(std::make_shared<const std::vector<Filter>>(std::move(filters)))
    {
    }
    const std::vector<Filter>& List() const { return FFilters ? *FFilters : Empty(); }
    operator const std::vector<Filter>&() const { return List(); }
    bool empty() const { return List().empty(); }
    size_t size() const { return List().size(); }
    auto begin() const { return List().begin(); }
    auto end() const { return List().end(); }
    const Filter& operator[](size_t i) const { return List()[i]; }

private:
    static const std::vector<Filter>& Empty()
    {
        static const std::vector<Filter> none;
        return none;
    }
    std::shared_ptr<const std::vector<Filter>> FFilters;
};

// ---- display list tags ----

struct PlaceObject {
    uint16_t Depth = 0;
    bool Move = false;
    bool HasCharacter = false, HasMatrix = false, HasColorTransform = false, HasRatio = false, HasName = false;
    bool HasClipDepth = false, HasFilters = false, HasBlendMode = false, HasCacheAsBitmap = false;
    uint16_t CharacterId = 0;
    Matrix Transform;
    ColorTransform Cx;
    uint16_t Ratio = 0;
    std::string Name;
    uint16_t ClipDepth = 0;
    FilterList Filters;
    uint8_t BlendMode = 0;
    bool CacheAsBitmap = false;
};

// ---- actions ----

// A value an action pushes: a constant string or number, or one whose content we do not follow (a register,
// null, undefined, a boolean). Strings are shared: every push of one constant-pool entry holds the same one.
struct ActionValue {
    enum class Type : uint8_t { Unknown, String, Number } Kind = Type::Unknown;
    std::shared_ptr<const std::string> Text; // String
    double Number = 0;
    // The string, empty for other kinds.
    const std::string& String() const;
};

struct Action {
    enum class Op : uint8_t {
        Play, Stop, NextFrame, PreviousFrame, GotoFrame, GotoLabel, GotoFrame2, GetUrl, GetUrl2, SetTarget, Push,
        ConstantPool, Other
    } Kind = Op::Other;
    uint32_t Frame = 0; // GotoFrame
    std::string Text, Target; // label; URL and target; SetTarget name
    std::vector<ActionValue> Pushed; // Push, in push order
    bool PlayFlag = false; // GotoFrame2
    uint16_t SceneBias = 0;
};
using ActionList = std::vector<Action>;

} // namespace swf
