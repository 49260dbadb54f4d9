// TIFF reader, and the TIFF preview of binary EPS files.
#include "PictureLimits.h"
#include "RasterBytes.h"
#include "RasterFormats.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

constexpr const char* TIFFName = "TIF/TIFF";
constexpr const char* EPSName = "EPS";
constexpr uint16_t TiffVersion = 42;
constexpr int64_t TiffHeaderSize = 8;
constexpr int64_t EntrySize = 12;
constexpr int64_t EPSHeaderSize = 30;
constexpr uint32_t EPSMagic = 0xC6D3D0C5;
// Strips that share bytes each hand them to the decoder anew; all strips together may hand it at most the file's
// bytes and this many times the picture's, which no real file nears and which keeps a file of a few strips'
// bytes, pointed at by thousands, from keeping a decoder busy for minutes.
constexpr uint64_t SharedStripBytesPerPictureByte = 4;

enum TTiffTag : uint16_t {
    tagImageWidth = 256,
    tagImageLength = 257,
    tagBitsPerSample = 258,
    tagCompression = 259,
    tagPhotometric = 262,
    tagFillOrder = 266,
    tagStripOffsets = 273,
    tagSamplesPerPixel = 277,
    tagRowsPerStrip = 278,
    tagStripByteCounts = 279,
    tagXResolution = 282,
    tagYResolution = 283,
    tagPlanarConfig = 284,
    tagT4Options = 292,
    tagResolutionUnit = 296,
    tagPredictor = 317,
    tagColorMap = 320,
    tagTileWidth = 322,
    tagTileLength = 323,
    tagExtraSamples = 338,
    tagSampleFormat = 339,
    tagJPEGTables = 347,
    tagYCbCrCoefficients = 529,
    tagYCbCrSubSampling = 530,
};

enum TTiffType : uint16_t {
    ttByte = 1,
    ttAscii,
    ttShort,
    ttLong,
    ttRational,
    ttSByte,
    ttUndefined,
    ttSShort,
    ttSLong,
    ttSRational,
    ttFloat,
    ttDouble,
};

// Bytes of one value of a field type; 0 for types this reader does not know, whose entries count as absent.
uint32_t TypeSize(uint16_t Type)
{
    switch (Type) {
    case ttByte:
    case ttAscii:
    case ttSByte:
    case ttUndefined:
        return 1;
    case ttShort:
    case ttSShort:
        return 2;
    case ttLong:
    case ttSLong:
    case ttFloat:
        return 4;
    case ttRational:
    case ttSRational:
    case ttDouble:
        return 8;
    default:
        return 0;
    }
}

// Most bytes of rows that Count packed bytes of one strip can unpack to, by each scheme's own bound, and never more
// than the strip's Rows rows of RowBytes bytes.
uint64_t FillableBytes(TCompressionScheme Compression, uint64_t Count, uint64_t Rows, uint64_t RowBytes, uint32_t Width)
{
    uint64_t bytes = 0, rows = 0;
    switch (Compression) {
    case cxPackBits:
        bytes = Count * 64; // a run of 128 bytes takes 2
        break;
    case cxLZ77:
        bytes = Count * kMaxInflatedPerByte;
        break;
    case cxLZW:
        bytes = Count * 8 / 9 * 4096; // every code takes 9 bits or more and gives 4096 bytes at most
        break;
    case cxFax3:
        rows = Count * 8 / 12; // every row follows a 12-bit end-of-line code
        break;
    case cxFaxMH:
    case cxFaxMHWord: {
        // A row ends on a byte (16-bit) boundary, and no code covers more than 1664 pixels with 6 bits.
        const uint64_t alignBits = Compression == cxFaxMHWord ? 16 : 8;
        rows = Count * 8 / std::max<uint64_t>(alignBits, uint64_t(Width) * 6 / 1664);
        break;
    }
    case cxThunderScan:
        rows = std::min(Count, Count * 63 / Width + 1); // a row takes a code byte, and one gives 63 pixels at most
        break;
    case cxJPEG:
        rows = Count * 8 * 8 / ((uint64_t(Width) + 7) / 8); // each 8 x 8 block takes a bit at least
        break;
    default:
        bytes = Count;
        break;
    }
    if (bytes == 0)
        return std::min(rows, Rows) * RowBytes;
    return std::min(bytes, Rows * RowBytes);
}

TCompressionScheme CompressionOf(uint32_t Tag)
{
    switch (Tag) {
    case 1:
        return cxNone;
    case 2:
        return cxFaxMH;
    case 3:
        return cxFax3;
    case 4:
        return cxFax4;
    case 5:
        return cxLZW;
    case 6:
        return cxOldJPEG;
    case 7:
        return cxJPEG;
    case 8:
    case 32946:
        return cxLZ77;
    case 32766:
        return cxNeXT;
    case 32771:
        return cxFaxMHWord;
    case 32773:
        return cxPackBits;
    case 32809:
        return cxThunderScan;
    case 32895:
        return cxIT8CTPAD;
    case 32896:
        return cxIT8LW;
    case 32897:
        return cxIT8MP;
    case 32898:
        return cxIT8BL;
    case 32908:
        return cxPixarFilm;
    case 32909:
        return cxPixarLog;
    case 32947:
        return cxDCS;
    case 34661:
        return cxJBIG;
    default:
        return cxUnknown;
    }
}

TColorSchemeKind SchemeOf(uint32_t Photometric, uint8_t SamplesPerPixel)
{
    switch (Photometric) {
    case 0:
    case 1:
        return ckGray;
    case 2:
        return SamplesPerPixel < 4 ? ckRGB : ckRGBA;
    case 3:
        return ckIndexed;
    case 5:
        return ckCMYK;
    case 6:
        return ckYCbCr;
    case 8:
        return ckCIELab;
    default:
        return ckUnknown;
    }
}

uint64_t CeilDiv8(uint64_t Bits)
{
    return (Bits + 7) / 8;
}

// A strip whose byte count is 0, or missing, runs up to the next strip in the file or to the file's end, as other
// readers take it; the strips' shared budget still bounds what they hand their decoder. One at offset 0 keeps its
// count of 0: it is absent, as sparse files mark the strips they never wrote.
void FillMissingByteCounts(const TCardinalArray& Offsets, TCardinalArray& ByteCounts, uint64_t FileEnd)
{
    if (ByteCounts.size() >= Offsets.size()
        && std::find(ByteCounts.begin(), ByteCounts.begin() + ptrdiff_t(Offsets.size()), 0u)
            == ByteCounts.begin() + ptrdiff_t(Offsets.size()))
        return;
    TCardinalArray sorted = Offsets;
    std::sort(sorted.begin(), sorted.end());
    if (ByteCounts.size() < Offsets.size())
        ByteCounts.resize(Offsets.size(), 0);
    for (size_t i = 0; i < Offsets.size(); ++i) {
        if (ByteCounts[i] != 0 || Offsets[i] == 0)
            continue;
        const auto next = std::upper_bound(sorted.begin(), sorted.end(), Offsets[i]);
        const uint64_t stop = std::min<uint64_t>(next == sorted.end() ? FileEnd : *next, FileEnd);
        ByteCounts[i] = uint32_t(std::min<uint64_t>(stop - std::min<uint64_t>(stop, Offsets[i]), UINT32_MAX));
    }
}

// Undoes horizontal differencing within one row: each sample adds the one SamplesPerPixel samples before it.
// 8-bit samples add as bytes, 16-bit ones as words in the file's byte order; other depths have no predictor.
void UndoPredictor(uint8_t* Row, uint64_t RowBytes, uint32_t Distance, uint8_t BitsPerSample, bool BigEndian)
{
    if (BitsPerSample == 8) {
        for (uint64_t i = Distance; i < RowBytes; ++i)
            Row[i] = uint8_t(Row[i] + Row[i - Distance]);
    } else if (BitsPerSample == 16) {
        const uint64_t words = RowBytes / 2;
        auto get = [&](uint64_t i) { return BigEndian ? BigEndian16(Row + 2 * i) : LittleEndian16(Row + 2 * i); };
        for (uint64_t i = Distance; i < words; ++i) {
            const uint16_t v = uint16_t(get(i) + get(i - Distance));
            uint8_t* p = Row + 2 * i;
            p[BigEndian ? 0 : 1] = uint8_t(v >> 8);
            p[BigEndian ? 1 : 0] = uint8_t(v);
        }
    }
}

// Signed 16-bit samples are shown offset by half their range, the most negative black and the most positive white:
// the top bit of each flips. Signed holds, per sample of a pixel (or of a plane), whether that sample is signed.
void OffsetSigned16BitSamples(uint8_t* Row, uint64_t Count, bool BigEndian, const std::vector<bool>& Signed)
{
    for (uint64_t i = 0; i < Count; ++i)
        if (Signed[i % Signed.size()])
            Row[2 * i + (BigEndian ? 0 : 1)] ^= 0x80;
}

// Samples of fewer than 8 bits, packed from the most significant bit down, as bytes: each scaled to 0..255.
void WidenSamples(const uint8_t* Packed, uint8_t* Bytes, uint64_t Count, uint8_t BitsPerSample)
{
    const uint32_t high = (1u << BitsPerSample) - 1;
    for (uint64_t i = 0; i < Count; ++i) {
        const uint64_t bit = i * BitsPerSample;
        const uint32_t v = (Packed[bit / 8] >> (8 - BitsPerSample - bit % 8)) & high;
        Bytes[i] = uint8_t(v * 255 / high);
    }
}

} // namespace

// ---- directory access ----

uint16_t TTIFFGraphic::FileWord(const uint8_t* P) const
{
    return BigEndian() ? BigEndian16(P) : LittleEndian16(P);
}

uint32_t TTIFFGraphic::FileLong(const uint8_t* P) const
{
    return BigEndian() ? BigEndian32(P) : LittleEndian32(P);
}

bool TTIFFGraphic::FindTag(uint16_t Tag, size_t& Index) const
{
    const auto it = std::lower_bound(
        Directory.begin(), Directory.end(), Tag, [](const TTiffDirEntry& e, uint16_t t) { return e.Tag < t; });
    if (it == Directory.end() || it->Tag != Tag)
        return false;
    Index = size_t(it - Directory.begin());
    return true;
}

uint32_t TTIFFGraphic::GetTagValue(uint16_t Tag, uint32_t Default) const
{
    uint32_t count = 0;
    return GetTagValueAndCount(Tag, count, Default);
}

uint32_t TTIFFGraphic::GetTagValueAndCount(uint16_t Tag, uint32_t& Count, uint32_t Default) const
{
    size_t i = 0;
    Count = 0;
    if (!FindTag(Tag, i))
        return Default;
    const TTiffDirEntry& e = Directory[i];
    Count = e.Count;
    if (e.Count != 1)
        return e.ValueOffset;
    switch (e.FieldType) {
    case ttByte:
        return e.Value[0];
    case ttShort:
    case ttSShort:
        return FileWord(e.Value);
    case ttLong:
    case ttSLong:
        return FileLong(e.Value);
    default:
        return Default;
    }
}

// The bytes of an entry's values: in the entry itself, or read from the stream after checking that they are there.
std::vector<uint8_t> TTIFFGraphic::ValueBytes(TStream& Stream, const TTiffDirEntry& Entry) const
{
    const uint64_t size = uint64_t(Entry.Count) * TypeSize(Entry.FieldType);
    if (size <= 4)
        return std::vector<uint8_t>(Entry.Value, Entry.Value + size);
    const int64_t at = StreamStart + int64_t(Entry.ValueOffset);
    if (at + int64_t(size) > Stream.Size())
        throw EReadError(SReadError);
    std::vector<uint8_t> bytes(size);
    Stream.SetPosition(at);
    Stream.ReadBuffer(bytes.data(), int64_t(size));
    return bytes;
}

// One value of a list as a double: integers as they are, rationals as their quotient (0 over 0 gives 0).
double TTIFFGraphic::ElementValue(const uint8_t* P, uint16_t Type) const
{
    switch (Type) {
    case ttByte:
    case ttAscii:
    case ttSByte:
    case ttUndefined:
        return P[0];
    case ttShort:
    case ttSShort:
        return FileWord(P);
    case ttLong:
    case ttSLong:
        return FileLong(P);
    case ttRational:
    case ttSRational: {
        const uint32_t den = FileLong(P + 4);
        return den ? double(FileLong(P)) / den : 0.0;
    }
    case ttFloat:
        return std::bit_cast<float>(FileLong(P));
    case ttDouble: {
        const uint64_t hi = FileLong(P + (BigEndian() ? 0 : 4)), lo = FileLong(P + (BigEndian() ? 4 : 0));
        return std::bit_cast<double>(hi << 32 | lo);
    }
    default:
        return 0;
    }
}

float TTIFFGraphic::GetFloatValue(TStream& Stream, uint16_t Tag, float Default) const
{
    size_t i = 0;
    if (!FindTag(Tag, i) || Directory[i].Count != 1 || TypeSize(Directory[i].FieldType) == 0
        || Directory[i].FieldType == ttAscii || Directory[i].FieldType == ttUndefined)
        return Default;
    const std::vector<uint8_t> bytes = ValueBytes(Stream, Directory[i]);
    return float(ElementValue(bytes.data(), Directory[i].FieldType));
}

template <class T> void TTIFFGraphic::GetList(TStream& Stream, uint16_t Tag, std::vector<T>& Values) const
{
    Values.clear();
    size_t i = 0;
    if (!FindTag(Tag, i) || Directory[i].Count == 0)
        return;
    const TTiffDirEntry& e = Directory[i];
    const uint32_t size = TypeSize(e.FieldType);
    if (size == 0)
        return;
    const std::vector<uint8_t> bytes = ValueBytes(Stream, e);
    Values.resize(e.Count);
    for (uint32_t k = 0; k < e.Count; ++k) {
        const double v = ElementValue(bytes.data() + uint64_t(k) * size, e.FieldType);
        // A FLOAT or DOUBLE that is not a number counts as 0 in integer lists; clamp would pass it through.
        const double whole = std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 4294967295.0);
        if constexpr (std::is_same_v<T, float>)
            Values[k] = float(v);
        else if constexpr (std::is_same_v<T, uint8_t>)
            Values[k] = uint8_t(uint64_t(whole));
        else
            Values[k] = T(whole);
    }
}

void TTIFFGraphic::GetByteList(TStream& Stream, uint16_t Tag, TByteArray& Values) const
{
    GetList(Stream, Tag, Values);
}
void TTIFFGraphic::GetCardinalList(TStream& Stream, uint16_t Tag, TCardinalArray& Values) const
{
    GetList(Stream, Tag, Values);
}
void TTIFFGraphic::GetFloatList(TStream& Stream, uint16_t Tag, TFloatArray& Values) const
{
    GetList(Stream, Tag, Values);
}

void TTIFFGraphic::SortDirectory()
{
    std::stable_sort(Directory.begin(), Directory.end(),
        [](const TTiffDirEntry& a, const TTiffDirEntry& b) { return a.Tag < b.Tag; });
}

bool TTIFFGraphic::ReadDirectory(TStream& Stream, uint32_t ImageIndex)
{
    Directory.clear();
    uint32_t offset = ImageProperties.FirstIFD;
    // A directory chain that loops back is refused rather than walked for ever.
    std::vector<uint32_t> visited;
    for (;;) {
        if (offset == 0 || std::find(visited.begin(), visited.end(), offset) != visited.end())
            return false;
        visited.push_back(offset);
        uint8_t countBytes[2];
        Stream.SetPosition(StreamStart + int64_t(offset));
        Stream.ReadBuffer(countBytes, 2);
        const uint32_t count = FileWord(countBytes);
        if (ImageIndex == 0) {
            std::vector<uint8_t> entries(size_t(count) * EntrySize);
            Stream.ReadBuffer(entries.data(), int64_t(entries.size()));
            for (uint32_t k = 0; k < count; ++k) {
                const uint8_t* p = entries.data() + size_t(k) * EntrySize;
                TTiffDirEntry e;
                e.Tag = FileWord(p);
                e.FieldType = FileWord(p + 2);
                e.Count = FileLong(p + 4);
                std::memcpy(e.Value, p + 8, 4);
                e.ValueOffset = FileLong(p + 8);
                Directory.push_back(e);
            }
            SortDirectory();
            return true;
        }
        uint8_t next[4];
        Stream.SetPosition(StreamStart + int64_t(offset) + 2 + int64_t(count) * EntrySize);
        Stream.ReadBuffer(next, 4);
        offset = FileLong(next);
        --ImageIndex;
    }
}

// ---- TTIFFGraphic ----

bool TTIFFGraphic::CanLoadStream(TStream& Stream) const
{
    const int64_t remaining = Stream.Remaining();
    uint8_t h[TiffHeaderSize];
    if (remaining <= TiffHeaderSize || !PeekBytes(Stream, h, TiffHeaderSize))
        return false;
    const bool big = h[0] == 'M' && h[1] == 'M';
    if (!big && !(h[0] == 'I' && h[1] == 'I'))
        return false;
    const uint16_t version = big ? BigEndian16(h + 2) : LittleEndian16(h + 2);
    const uint32_t first = big ? BigEndian32(h + 4) : LittleEndian32(h + 4);
    return version == TiffVersion && int64_t(first) < remaining;
}

bool TTIFFGraphic::ReadImageProperties(TStream& Stream, uint32_t ImageIndex)
{
    TRasterGraphic::ReadImageProperties(Stream, ImageIndex);
    StreamStart = Stream.Position();
    TImageProperties& p = ImageProperties;
    uint8_t h[TiffHeaderSize];
    Stream.ReadBuffer(h, TiffHeaderSize);
    if (h[0] == 'M' && h[1] == 'M')
        p.ImageFlags |= ifBigEndian;
    p.HeaderVersion = FileWord(h + 2);
    p.FirstIFD = FileLong(h + 4);
    if (p.HeaderVersion != TiffVersion)
        return false;
    if (!ReadDirectory(Stream, ImageIndex))
        return false;

    p.Width = GetTagValue(tagImageWidth, 0);
    p.Height = GetTagValue(tagImageLength, 0);
    if (p.Width == 0 || p.Height == 0)
        return false;
    GetCardinalList(Stream, tagRowsPerStrip, p.RowsPerStrip);
    // A missing value, the "whole image" value and 0 (which would give strips of no rows) all mean one strip.
    if (p.RowsPerStrip.empty() || p.RowsPerStrip[0] == 0xFFFFFFFF || p.RowsPerStrip[0] == 0)
        p.RowsPerStrip.assign(1, p.Height);
    // A later 0 in a list of values takes the rows left, so every strip holds at least one row.
    std::replace(p.RowsPerStrip.begin(), p.RowsPerStrip.end(), 0u, p.Height);
    p.SamplesPerPixel = uint8_t(std::min<uint32_t>(GetTagValue(tagSamplesPerPixel, 1), 255));
    TCardinalArray bits;
    GetCardinalList(Stream, tagBitsPerSample, bits);
    p.BitsPerSample = uint8_t(std::min<uint32_t>(bits.empty() ? 1 : bits[0], 255));
    p.TileWidth = GetTagValue(tagTileWidth, 0);
    p.TileLength = GetTagValue(tagTileLength, 0);
    if (p.TileWidth > 0 && p.TileLength > 0)
        p.ImageFlags |= ifTiled;
    const uint32_t photometric = GetTagValue(tagPhotometric, 0);
    TCardinalArray extra;
    GetCardinalList(Stream, tagExtraSamples, extra);
    p.HasAlpha = !extra.empty() && std::all_of(extra.begin(), extra.end(), [](uint32_t v) { return v <= 2; });
    p.BitsPerPixel = uint8_t(p.BitsPerSample * p.SamplesPerPixel);
    p.Compression = CompressionOf(GetTagValue(tagCompression, 1));
    p.ColorScheme = SchemeOf(photometric, p.SamplesPerPixel);
    if (photometric == 0)
        p.ImageFlags |= ifMinIsWhite;
    if (p.ColorScheme == ckYCbCr) {
        GetByteList(Stream, tagYCbCrSubSampling, p.YCbCrSubSampling);
        if (p.YCbCrSubSampling.size() < 2)
            p.YCbCrSubSampling = { 2, 2 };
        GetFloatList(Stream, tagYCbCrCoefficients, LumaWeights);
        if (LumaWeights.size() < 3)
            LumaWeights = { 0.299f, 0.587f, 0.114f };
    }
    p.JPEGColorMode = 0;
    p.JPEGTablesMode = 3;
    p.PlanarConfig = GetTagValue(tagPlanarConfig, 0);
    p.XResolution = GetFloatValue(Stream, tagXResolution, 0);
    p.YResolution = GetFloatValue(Stream, tagYResolution, 0);
    if (GetTagValue(tagResolutionUnit, 2) == 3) {
        p.XResolution *= 2.54f;
        p.YResolution *= 2.54f;
    }
    p.Predictor = GetTagValue(tagPredictor, 0);
    if (GetTagValue(tagFillOrder, 1) == 2)
        p.ImageFlags |= ifReversedBits;
    return true;
}

void TTIFFGraphic::LoadFromStream(TStream& Stream)
{
    FreeImage();
    Warnings.clear();
    StreamStart = Stream.Position();
    if (!ReadImageProperties(Stream, 0))
        RasterFormatError(gesInvalidImage, { TIFFName });
    TImageProperties& p = ImageProperties;
    if (p.ImageFlags & ifTiled)
        RasterFormatError(gesUnknownCompression, { "Tiled images are", TIFFName });

    ProgressBand = Rect(0, 0, 0, 1);
    ReportProgress(psStarting, 0, false, gesPreparing);
    std::unique_ptr<TDecoder> decoder;
    try {
        TCardinalArray offsets, byteCounts;
        GetCardinalList(Stream, tagStripOffsets, offsets);
        GetCardinalList(Stream, tagStripByteCounts, byteCounts);
        FillMissingByteCounts(offsets, byteCounts, uint64_t(std::max<int64_t>(Stream.Size() - StreamStart, 0)));
        // An unsupported scheme is refused before the bitmap is sized.
        decoder = CreateDecoder(Stream);
        SetUpColorManager(Stream, offsets, byteCounts);
        if (decoder)
            decoder->DecodeInit();
        ReportProgress(psEnding, 0, false, "");
        ReportProgress(psStarting, 0, false, gesTransfering);
        ReadStrips(Stream, decoder.get(), offsets, byteCounts);
    } catch (...) {
        // The first failure is the one reported; ending the decoder must not replace it.
        try {
            ReportProgress(psEnding, 0, false, "");
            if (decoder)
                decoder->DecodeEnd();
        } catch (...) {
        }
        throw;
    }
    ReportProgress(psEnding, 0, false, "");
    if (decoder)
        decoder->DecodeEnd();
}

void TTIFFGraphic::SetUpColorManager(TStream& Stream, const TCardinalArray& Offsets, const TCardinalArray& ByteCounts)
{
    TImageProperties& p = ImageProperties;
    TColorManager& cm = ColorManager();
    const bool jpeg = p.Compression == cxJPEG || p.Compression == cxOldJPEG;
    const bool planar = p.PlanarConfig == 2 && p.SamplesPerPixel > 1;
    // Depths between the byte-sized ones have no row converter that fills a bitmap row.
    if (p.BitsPerSample != 1 && p.BitsPerSample != 2 && p.BitsPerSample != 4 && p.BitsPerSample != 8
        && p.BitsPerSample != 16)
        RasterFormatError(gesInvalidColorFormat, { TIFFName });
    // Samples are read as unsigned integers; floating-point (and complex) ones would give a wrong picture.
    TCardinalArray formats;
    GetCardinalList(Stream, tagSampleFormat, formats);
    if (std::any_of(formats.begin(), formats.end(), [](uint32_t f) { return f == 3 || f == 5 || f == 6; }))
        RasterFormatError(gesInvalidColorFormat, { TIFFName });
    // Subsampled YCbCr is read only from chunky JPEG strips, whose decoder brings the chroma to full size.
    if (p.ColorScheme == ckYCbCr && (!jpeg || planar) && (p.YCbCrSubSampling[0] != 1 || p.YCbCrSubSampling[1] != 1))
        RasterFormatError(gesInvalidColorFormat, { TIFFName });

    // The JPEG decoder delivers chunky colour strips as blue, green, red (CMYK as CMYK) and every other strip as its
    // samples.
    const bool bgrStrips = jpeg && !planar && p.ColorScheme != ckGray && p.ColorScheme != ckCMYK && p.SamplesPerPixel > 1;
    TColorSchemeKind source = bgrStrips ? ckBGR : p.ColorScheme;
    // Colour samples of fewer than 8 bits are widened to bytes as the strips are read (the colour converters take
    // 8 and 16 bits only); other schemes than RGB and CMYK at such depths are refused rather than left black.
    const bool lowColour = p.BitsPerSample < 8 && source != ckGray && source != ckIndexed;
    if (lowColour && source != ckRGB && source != ckRGBA && source != ckCMYK)
        RasterFormatError(gesInvalidColorFormat, { TIFFName });
    const uint8_t sourceBits = lowColour ? 8 : p.BitsPerSample;
    // 16-bit samples are brought to the nearest 8-bit level, as the other readers show them.
    cm.SourceOptions = ((p.ImageFlags & ifBigEndian) ? cvByteSwap : 0) | cvRound16;
    cm.SetSourceBitsPerSample(sourceBits);
    // A 2-bit index has no bitmap format of its own; it is widened to 4 bits like every other reader does.
    cm.SetTargetBitsPerSample(sourceBits == 16 ? 8 : sourceBits == 2 ? 4 : sourceBits);
    uint8_t sourceSamples = p.SamplesPerPixel;
    if (source == ckGray || source == ckIndexed) {
        // Gray or index with extra samples: the first sample is the picture, the rest is skipped.
        // Planar files give the first plane; chunky ones only gray with alpha, whose converter skips the alpha.
        if (planar)
            sourceSamples = 1;
        else if (p.SamplesPerPixel == 2 && p.HasAlpha && source == ckGray && p.BitsPerSample >= 8)
            source = ckGrayAlpha;
        else if (p.SamplesPerPixel != 1)
            RasterFormatError(gesInvalidColorFormat, { TIFFName });
    }
    TColorSchemeKind target;
    switch (source) {
    case ckIndexed:
        target = ckIndexed;
        break;
    case ckGray:
    case ckGrayAlpha:
        target = ckGray;
        break;
    case ckRGB:
        target = ckBGR;
        break;
    case ckRGBA:
        target = ckBGRA;
        break;
    case ckCMY:
    case ckCMYK:
    case ckCIELab:
    case ckYCbCr:
        target = ckBGR;
        break;
    default:
        target = source;
        break;
    }
    if (source == ckUnknown || sourceSamples == 0)
        RasterFormatError(gesInvalidColorFormat, { TIFFName });
    cm.SetSourceSamplesPerPixel(sourceSamples);
    cm.SetTargetSamplesPerPixel(target == ckGray || target == ckIndexed ? 1 : source == ckCMYK ? 3 : sourceSamples);
    cm.SetSourceColorScheme(source);
    cm.SetTargetColorScheme(target);
    if (source == ckCIELab)
        cm.SourceOptions |= cvLabByteRange;

    const TPixelFormat format = source == ckGrayAlpha ? pf8bit : cm.GetLayoutPixelFormat(1);
    if (format == pfCustom)
        RasterFormatError(gesInvalidColorFormat, { TIFFName });
    CheckStripData(Stream, Offsets, ByteCounts);

    HPALETTE palette;
    if (target == ckIndexed) {
        palette = ReadColorMap(Stream);
    } else if (target == ckGray) {
        palette = cm.CreateGrayscalePalette((p.ImageFlags & ifMinIsWhite) != 0);
    } else if (source == ckYCbCr) {
        cm.SetYCbCrParameters({ LumaWeights[0], LumaWeights[1], LumaWeights[2] }, p.YCbCrSubSampling[0],
            p.YCbCrSubSampling[1]);
    }
    SizeBitmap(format, palette, p.Width, p.Height);
    ProgressBand.Right = int(p.Width);
}

HPALETTE TTIFFGraphic::ReadColorMap(TStream& Stream)
{
    size_t index = 0;
    if (!FindTag(tagColorMap, index) || Directory[index].Count == 0)
        return nullptr;
    const TTiffDirEntry& e = Directory[index];
    if (e.FieldType != ttShort)
        return nullptr;
    // The map holds three planes of 16-bit values in the file's byte order; the palette builder swaps them.
    const std::vector<uint8_t> bytes = ValueBytes(Stream, e);
    const uint32_t perPlane = e.Count / 3;
    const uint32_t colours = std::min<uint32_t>(perPlane, 256);
    const uint8_t* base = bytes.data();
    const size_t planeBytes = size_t(colours) * 2;
    return ColorManager().CreateColorPalette({ TRowData(base, planeBytes), TRowData(base + size_t(perPlane) * 2, planeBytes),
                                                 TRowData(base + size_t(perPlane) * 4, planeBytes) },
        pdPlanar16Triple, colours, false);
}

std::unique_ptr<TDecoder> TTIFFGraphic::CreateDecoder(TStream& Stream)
{
    TImageProperties& p = ImageProperties;
    const uint32_t t4Options = GetTagValue(tagT4Options, 0);
    switch (p.Compression) {
    case cxNone:
        return nullptr;
    case cxPackBits:
        return std::make_unique<TPackbitsRLEDecoder>();
    case cxLZW:
        return std::make_unique<TTIFFLZWDecoder>();
    case cxLZ77:
        // Each strip is a zlib stream of its own.
        return std::make_unique<TLZ77Decoder>(1, true);
    case cxFax3:
        // Bit 0 of the options marks two-dimensional coding, which these decoders do not read.
        if (t4Options & 1)
            break;
        return std::make_unique<TCCITTFax3Decoder>(t4Options, false, false, p.Width);
    case cxFaxMH:
    case cxFaxMHWord:
        return std::make_unique<TCCITTMHDecoder>(t4Options, false, p.Compression == cxFaxMHWord, p.Width);
    case cxJPEG:
        // The library decodes 8-bit samples only; refusing others here saves sizing strips that cannot decode.
        if (p.BitsPerSample != 8)
            RaiseCompressionError("Improper JPEG data precision.");
        GetByteList(Stream, tagJPEGTables, p.JPEGTables);
        return std::make_unique<TTIFFJPEGDecoder>(p, Warnings);
    case cxThunderScan:
        return std::make_unique<TThunderDecoder>(p.Width);
    default:
        break;
    }
    RasterFormatError(gesUnknownCompression, { "The compression scheme is", TIFFName });
}

uint32_t TTIFFGraphic::RowsOfStrip(uint64_t Strip) const
{
    const TCardinalArray& rows = ImageProperties.RowsPerStrip;
    return rows[std::min<uint64_t>(Strip, rows.size() - 1)];
}

TTIFFGraphic::TStripLayout TTIFFGraphic::StripLayout() const
{
    const TImageProperties& p = ImageProperties;
    TStripLayout layout;
    const bool planar = p.PlanarConfig == 2 && p.SamplesPerPixel > 1;
    layout.Planes = planar ? p.SamplesPerPixel : 1;
    layout.UsedPlanes = planar && ColorManager().SourceSamplesPerPixel() == 1 ? 1 : layout.Planes;
    layout.RowBytes = CeilDiv8(uint64_t(p.BitsPerSample) * (planar ? 1 : p.SamplesPerPixel) * p.Width);
    // The listed strips, then as many of the last list value as the rows left take.
    uint64_t row = 0;
    for (; layout.StripsPerPlane + 1 < p.RowsPerStrip.size() && row < p.Height; ++layout.StripsPerPlane)
        row += RowsOfStrip(layout.StripsPerPlane);
    if (row < p.Height) {
        const uint64_t last = p.RowsPerStrip.back();
        layout.StripsPerPlane += (p.Height - row + last - 1) / last;
    }
    return layout;
}

// A small file may not ask for a huge bitmap: the pixels that the strips' bytes, as far as the file holds them,
// can never fill by the scheme's bound are held to an allowance, before the bitmap is sized. Strips that share
// bytes each count them, as each unpacks them anew; arithmetic-coded JPEG strips have no bound, as a flat picture
// of any size takes a few bytes. The coding is read from the first strip that has bytes: the strips of a picture
// are coded alike, and reading each one's markers would walk bytes that many strips share once per strip.
void TTIFFGraphic::CheckStripData(TStream& Stream, const TCardinalArray& Offsets, const TCardinalArray& ByteCounts)
{
    const TImageProperties& p = ImageProperties;
    const uint64_t pixels = uint64_t(p.Width) * p.Height;
    if (pixels > uint64_t(kMaxBitmapPixels))
        RasterFormatError(gesInvalidImage, { TIFFName });
    const TStripLayout layout = StripLayout();
    const uint64_t needed = uint64_t(p.Height) * layout.RowBytes * layout.UsedPlanes;
    const int64_t fileEnd = Stream.Size();
    uint64_t fillable = 0, handed = 0;
    std::optional<bool> arithmetic;
    for (uint32_t plane = 0; plane < layout.UsedPlanes; ++plane) {
        uint64_t row = 0;
        for (uint64_t s = 0; s < layout.StripsPerPlane && row < p.Height; ++s) {
            const uint64_t rows = std::min<uint64_t>(RowsOfStrip(s), p.Height - row);
            row += rows;
            const uint64_t strip = uint64_t(plane) * layout.StripsPerPlane + s;
            if (strip >= Offsets.size())
                break;
            // The header stands at offset 0. A strip there without bytes is absent and shows blank, as sparse files
            // leave the strips they never wrote; one with bytes would show the header as pixels.
            if (Offsets[strip] == 0) {
                if (strip < ByteCounts.size() && ByteCounts[strip] != 0)
                    RasterFormatError(gesInvalidImage, { TIFFName });
                continue;
            }
            const int64_t at = StreamStart + int64_t(Offsets[strip]);
            const int64_t held = std::max<int64_t>(fileEnd - at, 0);
            // Uncompressed strips are read whole; the others only with their byte count.
            const int64_t count = p.Compression == cxNone ? std::min<int64_t>(held, int64_t(rows * layout.RowBytes))
                : strip < ByteCounts.size()               ? std::min<int64_t>(held, ByteCounts[strip])
                                                          : 0;
            if (count == 0)
                continue;
            handed += uint64_t(count);
            if (p.Compression == cxJPEG && !arithmetic)
                arithmetic = TTIFFJPEGDecoder::IsArithmeticCoded(Stream, at, count);
            const bool unbounded = arithmetic.value_or(false);
            fillable += unbounded ? rows * layout.RowBytes
                                  : FillableBytes(p.Compression, uint64_t(count), rows, layout.RowBytes, p.Width);
        }
    }
    if (ExceedsPixelAllowance(needed, fillable, pixels)
        || handed > uint64_t(std::max<int64_t>(fileEnd, 0)) + SharedStripBytesPerPictureByte * needed)
        RasterFormatError(gesInvalidImage, { TIFFName });
}

void TTIFFGraphic::ReadStrips(
    TStream& Stream, TDecoder* Decoder, const TCardinalArray& Offsets, const TCardinalArray& ByteCounts)
{
    TImageProperties& p = ImageProperties;
    TColorManager& cm = ColorManager();
    const TStripLayout layout = StripLayout();
    const bool planar = layout.Planes > 1;
    const uint32_t planes = layout.Planes, usedPlanes = layout.UsedPlanes;
    const uint64_t rowBytes = layout.RowBytes, stripsPerPlane = layout.StripsPerPlane;
    p.BytesPerLine = uint32_t(rowBytes);
    const uint32_t width = p.Width, height = p.Height;
    const bool bigEndian = (p.ImageFlags & ifBigEndian) != 0;
    const bool predictor = p.Compression != cxNone && p.Predictor == 2;
    // SampleFormat 2 marks signed samples, one value per sample (or one for all). Those of 16 bits are offset; those
    // of 8 bits or fewer show as stored, as the other readers show them (offset, a signed photograph looks wrapped).
    // Lab's chroma is signed by its own definition, and JPEG strips come out of their decoder unsigned.
    // Each used plane gets its own list: a chunky row's samples cycle through every sample of a pixel.
    std::vector<std::vector<bool>> signedSamples;
    TCardinalArray formats;
    GetCardinalList(Stream, tagSampleFormat, formats);
    const bool signedScheme
        = p.ColorScheme == ckGray || p.ColorScheme == ckRGB || p.ColorScheme == ckRGBA || p.ColorScheme == ckCMYK;
    if (signedScheme && p.BitsPerSample == 16 && p.Compression != cxJPEG && p.SamplesPerPixel > 0
        && std::find(formats.begin(), formats.end(), 2u) != formats.end()) {
        std::vector<bool> perSample;
        for (uint32_t k = 0; k < p.SamplesPerPixel; ++k)
            perSample.push_back(formats[std::min<size_t>(k, formats.size() - 1)] == 2);
        for (uint32_t plane = 0; plane < usedPlanes; ++plane)
            signedSamples.push_back(planar ? std::vector<bool> { perSample[plane] } : perSample);
    }
    // Colour samples below 8 bits reach the converter as bytes.
    const bool widen = p.BitsPerSample < 8 && cm.SourceBitsPerSample() == 8;
    // The CMYK and YCbCr converters read 16-bit samples in machine order: big-endian rows are swapped here.
    const bool swapWords
        = bigEndian && p.BitsPerSample == 16 && (cm.SourceColorScheme() == ckCMYK || cm.SourceColorScheme() == ckYCbCr);
    const uint64_t samplesPerRow = uint64_t(width) * (planar ? 1 : p.SamplesPerPixel);
    std::vector<std::vector<uint8_t>> widened(widen ? usedPlanes : 0);
    for (std::vector<uint8_t>& row : widened)
        row.resize(size_t(samplesPerRow));
    // Fill order 2 is undone here for every scheme, before any decoder sees the bytes.
    const bool reverseStrips = (p.ImageFlags & ifReversedBits) != 0;
    p.StripCount = uint32_t(std::min<uint64_t>(Offsets.size(), UINT32_MAX));

    std::vector<std::vector<uint8_t>> bands(planes);
    std::vector<uint8_t> packed;
    const int64_t streamSize = Stream.Size();
    p.CurrentRow = 0;
    for (uint64_t s = 0; s < stripsPerPlane && p.CurrentRow < height; ++s) {
        const uint32_t rows = uint32_t(std::min<uint64_t>(RowsOfStrip(s), height - p.CurrentRow));
        const uint64_t stripSize = uint64_t(rows) * rowBytes;
        if (stripSize > uint64_t(INT32_MAX))
            RasterFormatError(gesInvalidImage, { TIFFName });
        for (uint32_t plane = 0; plane < usedPlanes; ++plane) {
            std::vector<uint8_t>& band = bands[plane];
            band.assign(size_t(stripSize), 0);
            const uint64_t strip = uint64_t(plane) * stripsPerPlane + s;
            p.CurrentStrip = uint32_t(std::min<uint64_t>(strip, UINT32_MAX));
            // A strip the file does not hold, or an absent one at offset 0, stays blank.
            if (strip >= Offsets.size() || Offsets[strip] == 0)
                continue;
            const int64_t at = StreamStart + int64_t(Offsets[strip]);
            const int64_t available = std::max<int64_t>(streamSize - at, 0);
            Stream.SetPosition(at);
            if (!Decoder) {
                Stream.Read(band.data(), std::min<int64_t>(int64_t(stripSize), available));
                if (reverseStrips)
                    ReverseBitOrder(band.data(), band.size());
            } else if (strip < ByteCounts.size()) {
                // A strip that claims more than the file holds is cut.
                const int64_t count = std::min<int64_t>({ int64_t(ByteCounts[strip]), available, INT32_MAX });
                packed.resize(size_t(count));
                const int64_t got = Stream.Read(packed.data(), count);
                if (reverseStrips)
                    ReverseBitOrder(packed.data(), size_t(got));
                const uint8_t* source = packed.data();
                uint8_t* dest = band.data();
                Decoder->Decode(source, dest, int32_t(got), int32_t(stripSize));
            }
        }
        for (uint32_t r = 0; r < rows; ++r) {
            uint8_t* rowData[4] = {};
            for (uint32_t plane = 0; plane < usedPlanes; ++plane) {
                rowData[plane] = bands[plane].data() + uint64_t(r) * rowBytes;
                if (predictor)
                    UndoPredictor(rowData[plane], rowBytes, planar ? 1 : p.SamplesPerPixel, p.BitsPerSample, bigEndian);
                if (!signedSamples.empty())
                    OffsetSigned16BitSamples(rowData[plane], samplesPerRow, bigEndian, signedSamples[plane]);
                if (swapWords)
                    SwapWordArray(rowData[plane], size_t(rowBytes / 2));
                if (widen) {
                    WidenSamples(rowData[plane], widened[plane].data(), samplesPerRow, p.BitsPerSample);
                    rowData[plane] = widened[plane].data();
                }
            }
            const size_t n = size_t(widen ? samplesPerRow : rowBytes);
            const std::span<uint8_t> target(ScanLine(int(p.CurrentRow)), size_t(RowBytes()));
            switch (usedPlanes) {
            case 1:
                cm.ConvertRow({ TRowData(rowData[0], n) }, target, width, 0xFF);
                break;
            case 2:
                cm.ConvertRow({ TRowData(rowData[0], n), TRowData(rowData[1], n) }, target, width, 0xFF);
                break;
            case 3:
                cm.ConvertRow(
                    { TRowData(rowData[0], n), TRowData(rowData[1], n), TRowData(rowData[2], n) }, target, width, 0xFF);
                break;
            default:
                cm.ConvertRow({ TRowData(rowData[0], n), TRowData(rowData[1], n), TRowData(rowData[2], n),
                                  TRowData(rowData[3], n) },
                    target, width, 0xFF);
                break;
            }
            ++p.CurrentRow;
            RowDone(p.CurrentRow, height);
        }
    }
}

// ---- TEPSGraphic ----

namespace {

struct TEPSHeader {
    uint32_t Magic = 0;
    uint32_t TiffOffset = 0;
    uint32_t TiffLength = 0;
};

TEPSHeader ParseEPSHeader(const uint8_t* b)
{
    return { LittleEndian32(b), LittleEndian32(b + 20), LittleEndian32(b + 24) };
}

} // namespace

bool TEPSGraphic::CanLoadStream(TStream& Stream) const
{
    uint8_t b[EPSHeaderSize];
    if (Stream.Remaining() <= EPSHeaderSize || !PeekBytes(Stream, b, EPSHeaderSize))
        return false;
    const TEPSHeader h = ParseEPSHeader(b);
    return h.Magic == EPSMagic && int64_t(int32_t(h.TiffOffset)) > Stream.Position() + EPSHeaderSize
        && int32_t(h.TiffLength) > 0;
}

bool TEPSGraphic::ReadPictureSize(TStream& Stream, uint32_t& Width, uint32_t& Height)
{
    const int64_t start = Stream.Position();
    uint8_t b[EPSHeaderSize];
    Stream.ReadBuffer(b, EPSHeaderSize);
    const TEPSHeader h = ParseEPSHeader(b);
    if (h.Magic != EPSMagic)
        return false;
    Stream.SetPosition(start + int64_t(h.TiffOffset));
    return TTIFFGraphic::ReadPictureSize(Stream, Width, Height);
}

void TEPSGraphic::LoadFromStream(TStream& Stream)
{
    const int64_t start = Stream.Position();
    uint8_t b[EPSHeaderSize];
    Stream.ReadBuffer(b, EPSHeaderSize);
    const TEPSHeader h = ParseEPSHeader(b);
    if (h.Magic != EPSMagic)
        RasterFormatError(gesInvalidImage, { EPSName });
    Stream.SetPosition(start + int64_t(h.TiffOffset));
    TTIFFGraphic::LoadFromStream(Stream);
}
