// Dr. Halo CUT reader: run-length rows whose palette lives in a ".pal" file beside the picture.
#include "RasterBytes.h"
#include "RasterFormats.h"

#include "SysUtils.h"

#include <filesystem>

namespace {

constexpr const char* CUTName = "CUT";
constexpr int64_t HeaderSize = 6;
// The palette file is read in blocks of 512 bytes; a colour (three words) never crosses one.
constexpr size_t PaletteBlockSize = 512;
constexpr size_t LastColourStart = 506;
constexpr size_t FirstColourStart = 40;
constexpr size_t PaletteBytesRead = 4 * PaletteBlockSize; // room for 256 colours
constexpr size_t MaxColours = 256;

// The ".pal" file beside FileName. On a case-sensitive file system PIC.CUT may come with PIC.PAL: the name is
// matched exactly, the extension in any case.
std::string FindPaletteFile(const std::string& FileName)
{
    const std::string exact = ChangeFileExt(FileName, ".pal");
    if (FileExists(exact))
        return exact;
    const std::string wanted = ExtractFileName(exact);
    const std::string base = wanted.substr(0, wanted.size() - 4);
    const std::string folder = ExtractFilePath(FileName);
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() == wanted.size() && name.compare(0, base.size(), base) == 0
            && SameText(name.substr(base.size()), ".pal"))
            return folder + name;
    }
    return exact;
}

} // namespace

bool TCUTGraphic::CanLoadStream(TStream&) const
{
    return false;
}

void TCUTGraphic::LoadFromFile(const std::string& FileName)
{
    PaletteFile = FindPaletteFile(FileName);
    try {
        TRasterGraphic::LoadFromFile(FileName);
    } catch (...) {
        PaletteFile.clear();
        throw;
    }
    PaletteFile.clear();
}

bool TCUTGraphic::ReadImageProperties(TStream& Stream, uint32_t ImageIndex)
{
    TRasterGraphic::ReadImageProperties(Stream, ImageIndex);
    SetPixelFormat(pf8bit);
    uint8_t header[HeaderSize];
    Stream.ReadBuffer(header, HeaderSize);
    TImageProperties& p = ImageProperties;
    p.Width = LittleEndian16(header);
    p.Height = LittleEndian16(header + 2);
    p.ColorScheme = ckIndexed;
    p.BitsPerSample = 8;
    p.SamplesPerPixel = 1;
    p.BitsPerPixel = 8;
    p.Compression = cxRLE;
    return true;
}

HPALETTE TCUTGraphic::LoadCutPalette()
{
    // Only a regular file is read, and only as much of it as 256 colours take.
    std::vector<uint8_t> bytes;
    if (PaletteFile.empty() || !ReadRegularFileStart(PaletteFile, PaletteBytesRead, bytes)
        || bytes.size() < FirstColourStart)
        return ColorManager().CreateGrayscalePalette(false);
    const size_t colours = std::min<size_t>(size_t(LittleEndian16(&bytes[12])) + 1, MaxColours);
    std::vector<TRGBQuad> entries(colours);
    size_t block = 0, offset = FirstColourStart;
    for (TRGBQuad& entry : entries) {
        if (offset > LastColourStart) {
            ++block;
            offset = 0;
        }
        const size_t at = block * PaletteBlockSize + offset;
        // Colours the file does not hold stay black; each word's low byte is the sample.
        if (at + 6 > bytes.size())
            break;
        entry = TRGBQuad { bytes[at + 4], bytes[at + 2], bytes[at], 0 };
        offset += 6;
    }
    return CreatePalette(entries);
}

void TCUTGraphic::LoadFromStream(TStream& Stream)
{
    FreeImage();
    StreamStart = Stream.Position();
    ReadImageProperties(Stream, 0);
    Stream.SetPosition(StreamStart + HeaderSize);
    const uint32_t width = ImageProperties.Width, height = ImageProperties.Height;
    ProgressBand = Rect(0, 0, int(width), 0);
    ReportProgress(psStarting, 0, false, gesTransfering);
    // A run of two bytes gives at most 127 pixels.
    CheckPictureSize(width, height, Stream.Remaining(), CUTName, 64);
    SizeBitmap(pf8bit, LoadCutPalette(), width, height);

    std::vector<uint8_t> data(static_cast<size_t>(BytesLeft(Stream)));
    Stream.ReadBuffer(data.data(), int64_t(data.size()));
    TCUTRLEDecoder decoder;
    decoder.SetSourceEnd(data.data() + data.size());
    const uint8_t* source = data.data();
    // A picture without columns has no rows to fill.
    for (uint32_t y = 0; y < height && width > 0; ++y) {
        uint8_t* row = ScanLine(int(y));
        decoder.Decode(source, row, 0, int32_t(width));
        RowDone(y, height);
    }
    ReportProgress(psEnding, 0, false, "");
}
