#pragma once

// The raster picture base class and the readers built on it.

#include "Graphics.h"
#include "RasterColor.h"
#include "RasterCompression.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

using TImageFlags = uint8_t;
inline constexpr TImageFlags ifTiled = 0x01;
inline constexpr TImageFlags ifBigEndian = 0x02;
inline constexpr TImageFlags ifMinIsWhite = 0x04;
inline constexpr TImageFlags ifReversedBits = 0x08;

enum TCompressionScheme : uint8_t {
    cxUnknown,
    cxNone,
    cxRLE,
    cxPackBits,
    cxLZW,
    cxFax3,
    cxFaxMH,
    cxFax4,
    cxFaxMHWord,
    cxLZ77,
    cxJPEG,
    cxOldJPEG,
    cxThunderScan,
    cxNeXT,
    cxIT8CTPAD,
    cxIT8LW,
    cxIT8MP,
    cxIT8BL,
    cxPixarFilm,
    cxPixarLog,
    cxDCS,
    cxJBIG,
    cxPCDHuffman,
};

using TCardinalArray = std::vector<uint32_t>;
using TByteArray = std::vector<uint8_t>;
using TFloatArray = std::vector<float>;

// Header facts of the picture being read, filled by ReadImageProperties.
struct TImageProperties {
    uint32_t HeaderVersion = 0;
    TImageFlags ImageFlags = 0;
    uint32_t Width = 0;
    uint32_t Height = 0;
    TColorSchemeKind ColorScheme = ckUnknown;
    uint8_t BitsPerSample = 0;
    uint8_t SamplesPerPixel = 0;
    uint8_t BitsPerPixel = 0;
    TCompressionScheme Compression = cxUnknown;
    float FileGamma = 0;
    float XResolution = 0;
    float YResolution = 0;
    bool HasAlpha = false;
    uint32_t FirstIFD = 0;
    uint32_t PlanarConfig = 0;
    uint32_t CurrentRow = 0;
    uint32_t TileWidth = 0;
    uint32_t TileLength = 0;
    uint32_t BytesPerLine = 0;
    TCardinalArray RowsPerStrip;
    TByteArray YCbCrSubSampling;
    TByteArray JPEGTables;
    uint32_t JPEGColorMode = 0;
    uint32_t JPEGTablesMode = 0;
    uint32_t CurrentStrip = 0;
    uint32_t StripCount = 0;
    uint32_t Predictor = 0;
    bool Overview = false;
    uint8_t Rotation = 0;
    uint16_t ImageCount = 0;
    bool BottomUp = false;
    uint8_t Channels = 0;
};

// Shared message texts of the readers; %s is replaced literally.
inline constexpr const char* gesInvalidImage = "Cannot load image. Invalid or unexpected %s image format.";
inline constexpr const char* gesInvalidColorFormat = "Invalid color format in %s file.";
inline constexpr const char* gesStreamReadError = "Stream read error in %s file.";
inline constexpr const char* gesUnknownCompression = "Cannot load image. %s not supported for %s files.";
inline constexpr const char* gesPreparing = "Preparing...";
inline constexpr const char* gesLoadingData = "Loading data...";
inline constexpr const char* gesUpsampling = "Upsampling...";
inline constexpr const char* gesTransfering = "Transfering...";

// Raises EInvalidGraphic with Msg, each %s replaced by the next of Args.
[[noreturn]] void RasterFormatError(const std::string& Msg, std::initializer_list<std::string> Args);

// Doubles a plane of 8-bit samples in place: Height rows of Width samples at ScanLength bytes apart become
// 2 * Height rows of 2 * Width samples. Plane must hold 2 * Height rows and ScanLength be at least 2 * Width.
void UpsamplePlane(uint32_t Width, uint32_t Height, uint32_t ScanLength, std::span<uint8_t> Plane);
void SwapWordArray(void* P, size_t Count);
void SwapLongArray(void* P, size_t Count);
uint32_t SwapLongValue(uint32_t Value);
// Horizontal differencing undone byte by byte at distance 1, 3 or 4; Row must hold (Count + 1) pixels.
void AddPredictor1(std::span<uint8_t> Row, size_t Count);
void AddPredictor3(std::span<uint8_t> Row, size_t Count);
void AddPredictor4(std::span<uint8_t> Row, size_t Count);

// Base of every raster reader: a bitmap with a colour manager and the record of header facts.
class TRasterGraphic : public TBitmap {
public:
    TRasterGraphic();
    ~TRasterGraphic() override;

    // Opens the file read-only and asks CanLoadStream.
    bool CanLoadFile(const std::string& FileName) const;
    // Tests the signature at the stream's position and puts the position back.
    virtual bool CanLoadStream(TStream& Stream) const;
    // Clears the record; each reader then reads its header at the stream's position.
    virtual bool ReadImageProperties(TStream& Stream, uint32_t ImageIndex);
    // The size a load of the picture at the stream's position gives, from its headers alone; false when they are
    // not this format's. The record holds what was read.
    virtual bool ReadPictureSize(TStream& Stream, uint32_t& Width, uint32_t& Height);

    void Assign(const TPersistent* Source) override;

    TColorManager& ColorManager() { return *FColorManager; }
    const TColorManager& ColorManager() const { return *FColorManager; }
    TImageProperties ImageProperties;
    int64_t StreamStart = 0;
    TStream* SourceStream = nullptr;
    TRect ProgressBand;

protected:
    // Reads Count bytes at the stream's position and puts the position back; false when fewer were there.
    static bool PeekBytes(TStream& Stream, void* Buffer, int64_t Count);
    void ReportProgress(TProgressStage Stage, uint8_t Percent, bool Redraw, const std::string& Text);
    // Reports the end of one row and moves the band down.
    void RowDone(uint32_t Row, uint32_t Height);
    // Refuses sizes a file of AvailableBytes bytes cannot describe, and any beyond the bitmap's pixel limit.
    // MaxPixelsPerByte is the most one byte of the format's data can unpack to.
    static void CheckPictureSize(uint64_t Width, uint64_t Height, int64_t AvailableBytes, const std::string& FormatName,
        uint64_t MaxPixelsPerByte);
    // Sets pixel format, then size, with the palette in between where one is given.
    void SizeBitmap(TPixelFormat Format, HPALETTE Palette, uint32_t Width, uint32_t Height);

private:
    std::unique_ptr<TColorManager> FColorManager;
};

// Truevision Targa, read and written.
class TTargaGraphic : public TRasterGraphic {
public:
    bool CanLoadStream(TStream& Stream) const override;
    bool ReadImageProperties(TStream& Stream, uint32_t ImageIndex) override;
    void LoadFromStream(TStream& Stream) override;
    void SaveToStream(TStream& Stream) override;
    void SaveToStream(TStream& Stream, bool Compressed);
};

// ZSoft PCX.
class TPCXGraphic : public TRasterGraphic {
public:
    bool CanLoadStream(TStream& Stream) const override;
    bool ReadImageProperties(TStream& Stream, uint32_t ImageIndex) override;
    void LoadFromStream(TStream& Stream) override;
};

// SGI images, verbatim or run-length encoded, planes stored bottom row first.
class TSGIGraphic : public TRasterGraphic {
public:
    bool CanLoadStream(TStream& Stream) const override;
    bool ReadImageProperties(TStream& Stream, uint32_t ImageIndex) override;
    void LoadFromStream(TStream& Stream) override;

private:
    // Fills row Row of each plane whose buffer is given (an empty one skips that plane).
    void ReadSgiRow(std::span<std::span<uint8_t>, 4> Planes, uint32_t Row, uint32_t BytesPerChannel);

    TCardinalArray RowStarts;
    TCardinalArray RowLengths;
    std::unique_ptr<TSGIRLEDecoder> RowDecoder;
    std::vector<uint8_t> FPacked;
};

// Autodesk cel and pic pictures: 8 bits per pixel with a 6-bit palette.
class TAutodeskGraphic : public TRasterGraphic {
public:
    bool CanLoadStream(TStream& Stream) const override;
    bool ReadImageProperties(TStream& Stream, uint32_t ImageIndex) override;
    void LoadFromStream(TStream& Stream) override;
};

// Portable bitmaps, gray maps and pixel maps, plain and raw.
class TPPMGraphic : public TRasterGraphic {
public:
    bool CanLoadStream(TStream& Stream) const override;
    bool ReadImageProperties(TStream& Stream, uint32_t ImageIndex) override;
    void LoadFromStream(TStream& Stream) override;

private:
    static constexpr uint32_t BufferSize = 4096;
    uint8_t NextChar();
    // Skips blanks, other non-digits and "#" comments; answers the first digit.
    uint8_t SkipToDigit();
    uint32_t ReadDecimal();
    // The next plain bitmap digit: one character is one pixel, whether or not blanks separate them.
    uint8_t ReadBit();
    void EmptyBuffer() { CharIndex = FCharCount = 0; }
    // A sample of the file scaled to 0..255 by the maximum value.
    uint8_t Scaled(uint32_t Value) const
    {
        return FScale.empty() ? uint8_t(Value) : FScale[std::min(Value, FMaxValue)];
    }
    // The next raw sample: one byte, or two bytes most significant first when the maximum is above 255.
    uint8_t RawSample();
    // Up to Count raw bytes: what the read-ahead buffer still holds, then straight from the stream. Answers the
    // count delivered, fewer only where the data ends.
    size_t ReadPixelBytes(uint8_t* Dest, size_t Count);
    // One raw row (P4, P5, P6) read in bulk and stored in the bitmap row.
    void ReadRawRow(int Kind, uint8_t* Row, std::vector<uint8_t>& Wide);

    uint8_t CharBuffer[BufferSize] = {};
    uint32_t CharIndex = 0;
    uint32_t FCharCount = 0; // bytes the last refill delivered
    uint32_t FMaxValue = 255;
    std::vector<uint8_t> FScale; // value to 8-bit sample; empty for a maximum of 255
};

// Test hook: with false, raw portable maps are read byte by byte, the path the bulk row reads must match.
void SetPPMBulkReads(bool Enabled);

// One entry of a TIFF directory as the file holds it; Value keeps the four bytes of the value field in file order.
struct TTiffDirEntry {
    uint16_t Tag = 0;
    uint16_t FieldType = 0;
    uint32_t Count = 0;
    uint32_t ValueOffset = 0; // the value field as one 32-bit number
    uint8_t Value[4] = {};
};

// The first picture of a TIFF file, in strips; tiled files and two-dimensional fax codes are refused.
class TTIFFGraphic : public TRasterGraphic {
public:
    bool CanLoadStream(TStream& Stream) const override;
    bool ReadImageProperties(TStream& Stream, uint32_t ImageIndex) override;
    void LoadFromStream(TStream& Stream) override;
    // Writing TIFF is the TiffWriter unit's; the picture class writes nothing.
    void SaveToStream(TStream&) override { }

    // Texts the decoders warned about during the last load, each once; the caller shows them after the load.
    std::vector<std::string> Warnings;

protected:
    std::vector<TTiffDirEntry> Directory;
    TFloatArray LumaWeights;

    bool FindTag(uint16_t Tag, size_t& Index) const;
    uint32_t GetTagValue(uint16_t Tag, uint32_t Default) const;
    uint32_t GetTagValueAndCount(uint16_t Tag, uint32_t& Count, uint32_t Default) const;
    float GetFloatValue(TStream& Stream, uint16_t Tag, float Default) const;
    void GetByteList(TStream& Stream, uint16_t Tag, TByteArray& Values) const;
    void GetCardinalList(TStream& Stream, uint16_t Tag, TCardinalArray& Values) const;
    void GetFloatList(TStream& Stream, uint16_t Tag, TFloatArray& Values) const;
    void SortDirectory();

private:
    bool BigEndian() const { return (ImageProperties.ImageFlags & ifBigEndian) != 0; }
    uint16_t FileWord(const uint8_t* P) const;
    uint32_t FileLong(const uint8_t* P) const;
    std::vector<uint8_t> ValueBytes(TStream& Stream, const TTiffDirEntry& Entry) const;
    double ElementValue(const uint8_t* P, uint16_t Type) const;
    template <class T> void GetList(TStream& Stream, uint16_t Tag, std::vector<T>& Values) const;
    bool ReadDirectory(TStream& Stream, uint32_t ImageIndex);
    void SetUpColorManager(TStream& Stream, const TCardinalArray& Offsets, const TCardinalArray& ByteCounts);
    HPALETTE ReadColorMap(TStream& Stream);
    std::unique_ptr<TDecoder> CreateDecoder(TStream& Stream);

    // How the strips divide the picture: each band of rows is one strip with all samples, or one strip per plane
    // (plane-major order), of which only the planes the converter reads are decoded.
    struct TStripLayout {
        uint64_t RowBytes = 0;
        uint64_t StripsPerPlane = 0;
        uint32_t Planes = 1;
        uint32_t UsedPlanes = 1;
    };
    TStripLayout StripLayout() const;
    uint32_t RowsOfStrip(uint64_t Strip) const;
    void CheckStripData(TStream& Stream, const TCardinalArray& Offsets, const TCardinalArray& ByteCounts);
    void ReadStrips(
        TStream& Stream, TDecoder* Decoder, const TCardinalArray& Offsets, const TCardinalArray& ByteCounts);
};

// The TIFF preview that a binary EPS file carries.
class TEPSGraphic : public TTIFFGraphic {
public:
    bool CanLoadStream(TStream& Stream) const override;
    bool ReadPictureSize(TStream& Stream, uint32_t& Width, uint32_t& Height) override;
    void LoadFromStream(TStream& Stream) override;
};

// Photoshop: the merged picture of a PSD or PDD file.
class TPSDGraphic : public TRasterGraphic {
public:
    bool CanLoadStream(TStream& Stream) const override;
    bool ReadImageProperties(TStream& Stream, uint32_t ImageIndex) override;
    void LoadFromStream(TStream& Stream) override;
};

// Paint Shop Pro: the first raster layer of a PSP file.
class TPSPGraphic : public TRasterGraphic {
public:
    bool CanLoadStream(TStream& Stream) const override;
    bool ReadImageProperties(TStream& Stream, uint32_t ImageIndex) override;
    void LoadFromStream(TStream& Stream) override;

private:
    struct TBlock {
        uint16_t Type = 0;
        int64_t End = 0; // the end of the block's data, never beyond the enclosing block
    };
    // False when no whole header fits before Limit or its mark does not start with "~".
    bool ReadBlockHeader(TStream& Stream, TBlock& Block, int64_t Limit);
    // Versions after the oldest start each chunk with its length.
    void SkipChunkLength(TStream& Stream);
    void ReadPalette(TStream& Stream, const TBlock& Block);
    bool ReadLayerHeader(TStream& Stream, uint16_t& Channels);
    // Decodes one channel block into its plane: composite, red, green, blue or alpha.
    void ReadChannel(TStream& Stream, int64_t Limit, std::array<std::vector<uint8_t>, 5>& Planes);
    void ConvertLayer(const std::array<std::vector<uint8_t>, 5>& Planes, uint32_t RowSize, bool Alpha);

    uint16_t FMajor = 0;
    std::vector<uint8_t> FPacked;
};

// Dr. Halo CUT: 8-bit run-length rows; the palette comes from the ".pal" file beside the picture.
class TCUTGraphic : public TRasterGraphic {
public:
    bool CanLoadStream(TStream& Stream) const override;
    bool ReadImageProperties(TStream& Stream, uint32_t ImageIndex) override;
    // Finds the palette file for this one load, then loads the picture.
    void LoadFromFile(const std::string& FileName) override;
    void LoadFromStream(TStream& Stream) override;

    // The palette file of the load in progress; a stream load without a file name uses whatever it holds.
    std::string PaletteFile;

private:
    // The palette file's colours, or a gray ramp when there is no readable palette file.
    HPALETTE LoadCutPalette();
};

// Wavefront RLA: run-length channels reached through a table of row offsets.
class TRLAGraphic : public TRasterGraphic {
public:
    bool CanLoadStream(TStream& Stream) const override;
    bool ReadImageProperties(TStream& Stream, uint32_t ImageIndex) override;
    void LoadFromStream(TStream& Stream) override;
};

// Kodak Photo-CD: the Base resolution of an image pack, upright by the pack's rotation code.
class TPCDGraphic : public TRasterGraphic {
public:
    bool CanLoadStream(TStream& Stream) const override;
    bool ReadImageProperties(TStream& Stream, uint32_t ImageIndex) override;
    bool ReadPictureSize(TStream& Stream, uint32_t& Width, uint32_t& Height) override;
    void LoadFromStream(TStream& Stream) override;
};

using TFormatKinds = uint8_t;
inline constexpr TFormatKinds fkLayered = 0x02;
inline constexpr TFormatKinds fkMultiImage = 0x04;
inline constexpr TFormatKinds fkRaster = 0x08;
inline constexpr TFormatKinds fkVector = 0x10;

// The extensions the library handles with their descriptions and picture classes; every registration is mirrored
// into the picture-format registry, so a picture loaded by file name reaches the right reader.
class TFileFormatList {
public:
    struct TGraphicClassEntry {
        const TGraphicClass* GraphicClass;
        std::string Description; // the common description
        uint32_t UseCount; // extension entries pointing here
    };
    struct TExtensionEntry {
        std::string Extension; // without the dot
        std::string Description; // the individual description
        TFormatKinds FormatKinds;
        TGraphicClassEntry* ClassEntry;
    };

    TFileFormatList() = default;
    ~TFileFormatList();
    TFileFormatList(const TFileFormatList&) = delete;
    TFileFormatList& operator=(const TFileFormatList&) = delete;

    // Removes every class from the picture-format registry and empties both lists.
    void Clear();
    // The first extension entry equal to Extension ignoring case; -1 when absent or empty.
    int FindExtension(const std::string& Extension) const;
    int FindGraphicClass(const TGraphicClass& GraphicClass) const;
    // Raises "Attempt to register %s twice." for an extension already listed, in any case.
    void RegisterFileFormat(const std::string& Extension, const std::string& CommonDescription,
        const std::string& IndividualDescription, TFormatKinds FormatKinds, const TGraphicClass& GraphicClass);
    // One extension, or with an empty one every extension of the class.
    void UnregisterFileFormat(const std::string& Extension, const TGraphicClass& GraphicClass);

    const std::vector<std::unique_ptr<TExtensionEntry>>& Extensions() const { return FExtensions; }
    const std::vector<std::unique_ptr<TGraphicClassEntry>>& Classes() const { return FClasses; }

private:
    void RemoveExtension(size_t Index);
    void RemoveClass(const TGraphicClassEntry& Entry);

    std::vector<std::unique_ptr<TGraphicClassEntry>> FClasses;
    std::vector<std::unique_ptr<TExtensionEntry>> FExtensions;
};

// The list made by RegisterRasterFormats; none before it and after UnregisterRasterFormats.
TFileFormatList* FileFormatList();
// Makes the list with its rows in table order. The metafile rows need the metafile class, which lives with the
// screen code; without it they are left out.
void RegisterRasterFormats(const TGraphicClass* MetafileClass = nullptr);
// Removes the readers' extensions, then the list with the classes left.
void UnregisterRasterFormats();
