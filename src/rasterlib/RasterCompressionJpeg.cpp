// JPEG-compressed TIFF strips through libjpeg, with the picture's JPEG tables.
#include "JpegBudget.h"
#include "RasterCompression.h"
#include "RasterFormats.h"

#include <algorithm>

namespace {

const JOCTET EndOfImage[2] = { 0xFF, JPEG_EOI };

} // namespace

struct TTIFFJPEGDecoder::TState {
    // The source manager comes first, so the library's pointer to it leads back to the state.
    jpeg_source_mgr Source {};
    jpeg_decompress_struct Info {};
    jpeg_error_mgr Errors {};
    TJpegScanBudget Scans { [](TJpegScanRefusal reason) {
        RaiseCompressionError(reason == TJpegScanRefusal::Repeats
                ? "JPEG strip has a scan that repeats what an earlier one gave"
                : "JPEG strip has too many scans");
    } };
    const uint8_t* Data = nullptr;
    size_t Size = 0;
    bool Created = false;
    bool HitEnd = false; // the strip ran out; the library's complaints about that follow and are not repeated
    std::vector<std::string>* Warnings = nullptr;

    static TState& Of(j_decompress_ptr Info) { return *reinterpret_cast<TState*>(Info->src); }

    void Warn(const std::string& Text)
    {
        if (std::find(Warnings->begin(), Warnings->end(), Text) == Warnings->end())
            Warnings->push_back(Text);
    }
};

namespace {

[[noreturn]] void ThrowJpegError(j_common_ptr Info)
{
    char text[JMSG_LENGTH_MAX] = {};
    (*Info->err->format_message)(Info, text);
    RaiseCompressionError(text);
}

void CollectWarning(j_common_ptr Info)
{
    TTIFFJPEGDecoder::TState& state = TTIFFJPEGDecoder::TState::Of(reinterpret_cast<j_decompress_ptr>(Info));
    if (state.HitEnd)
        return;
    char text[JMSG_LENGTH_MAX] = {};
    (*Info->err->format_message)(Info, text);
    state.Warn(text);
}

void InitSource(j_decompress_ptr Info)
{
    TTIFFJPEGDecoder::TState& state = TTIFFJPEGDecoder::TState::Of(Info);
    Info->src->next_input_byte = state.Data;
    Info->src->bytes_in_buffer = state.Size;
}

// The strip ran out: warn once and end it with an end-of-image marker, so the rows decoded so far are kept.
boolean FillInputBuffer(j_decompress_ptr Info)
{
    TTIFFJPEGDecoder::TState& state = TTIFFJPEGDecoder::TState::Of(Info);
    state.Warn("JPEG decompression error. Unexpected end of input.");
    state.HitEnd = true;
    Info->src->next_input_byte = EndOfImage;
    Info->src->bytes_in_buffer = sizeof(EndOfImage);
    return TRUE;
}

void SkipInputData(j_decompress_ptr Info, long Count)
{
    if (Count <= 0)
        return;
    if (size_t(Count) <= Info->src->bytes_in_buffer) {
        Info->src->next_input_byte += Count;
        Info->src->bytes_in_buffer -= size_t(Count);
    } else {
        FillInputBuffer(Info);
    }
}

void TermSource(j_decompress_ptr) { }

// The colour space the file's photometric value and the stream's own markers say: one component is grey; three are
// YCbCr when the file says so or the stream carries a JFIF or a transforming Adobe marker, and RGB otherwise (the
// library alone would guess YCbCr for three components that no marker names); four of a CMYK picture are CMYK or
// YCCK as the library reads the markers. Rows come out grey, blue, green, red, or CMYK. Other component counts are
// left to the library, which refuses them.
void SetColorSpaces(jpeg_decompress_struct& Info, TColorSchemeKind Scheme)
{
    if (Info.num_components == 1) {
        Info.jpeg_color_space = JCS_GRAYSCALE;
        Info.out_color_space = JCS_GRAYSCALE;
        return;
    }
    if (Info.num_components == 4 && Scheme == ckCMYK) {
        Info.out_color_space = JCS_CMYK;
        return;
    }
    const bool ycc = Scheme == ckYCbCr || Info.saw_JFIF_marker || (Info.saw_Adobe_marker && Info.Adobe_transform == 1);
    Info.jpeg_color_space = Info.num_components != 3 ? JCS_UNKNOWN : ycc ? JCS_YCbCr : JCS_RGB;
    Info.out_color_space = JCS_EXT_BGR;
}

} // namespace

TTIFFJPEGDecoder::TTIFFJPEGDecoder(TImageProperties& Properties, std::vector<std::string>& Warnings)
    : FProperties(Properties)
    , FState(std::make_unique<TState>())
{
    FState->Warnings = &Warnings;
}

TTIFFJPEGDecoder::~TTIFFJPEGDecoder()
{
    DecodeEnd();
}

void TTIFFJPEGDecoder::DecodeInit()
{
    TState& s = *FState;
    jpeg_decompress_struct& info = s.Info;
    info.err = jpeg_std_error(&s.Errors);
    s.Errors.error_exit = ThrowJpegError;
    s.Errors.output_message = CollectWarning;
    jpeg_create_decompress(&info);
    s.Created = true;
    info.mem->max_memory_to_use = kJpegLibraryMemory;
    s.Source.init_source = InitSource;
    s.Source.fill_input_buffer = FillInputBuffer;
    s.Source.skip_input_data = SkipInputData;
    s.Source.resync_to_restart = jpeg_resync_to_restart;
    s.Source.term_source = TermSource;
    info.src = &s.Source;

    const TByteArray& sub = FProperties.YCbCrSubSampling;
    FHSubsampling = sub.size() >= 2 ? sub[0] : 1;
    FVSubsampling = sub.size() >= 2 ? sub[1] : 1;
    if (!FProperties.JPEGTables.empty()) {
        s.Data = FProperties.JPEGTables.data();
        s.Size = FProperties.JPEGTables.size();
        if (jpeg_read_header(&info, FALSE) != JPEG_HEADER_TABLES_ONLY)
            RaiseCompressionError("Bogus JPEG tables field.");
    }
}

void TTIFFJPEGDecoder::Decode(const uint8_t*& Source, uint8_t*& Dest, int32_t PackedSize, int32_t UnpackedSize)
{
    TState& s = *FState;
    if (!s.Created)
        return;
    jpeg_decompress_struct& info = s.Info;
    const TImageProperties& p = FProperties;
    jpeg_abort_decompress(&info);
    try {
        s.Data = Source;
        s.Size = PackedSize > 0 ? size_t(PackedSize) : 0;
        s.HitEnd = false;
        jpeg_read_header(&info, TRUE);

        const bool planar = p.PlanarConfig == 2;
        const uint32_t stripRows = p.RowsPerStrip.empty() ? p.Height : p.RowsPerStrip[0];
        uint32_t width = p.Width;
        uint32_t height = std::min(p.Height - std::min(p.CurrentRow, p.Height), stripRows);
        // The chroma planes of a planar picture are subsampled; the luma plane is the first band of strips.
        if (planar && p.CurrentStrip >= p.StripCount / std::max<uint32_t>(p.SamplesPerPixel, 1)) {
            width = (width + FHSubsampling - 1) / std::max<uint32_t>(FHSubsampling, 1);
            height = (height + FVSubsampling - 1) / std::max<uint32_t>(FVSubsampling, 1);
        }
        if (info.image_width != width || info.image_height != height)
            RaiseCompressionError("Improper JPEG strip/tile size.");
        if (info.num_components != (planar ? 1 : int(p.SamplesPerPixel)))
            RaiseCompressionError("Improper JPEG component count.");
        if (info.data_precision != p.BitsPerSample)
            RaiseCompressionError("Improper JPEG data precision.");
        const jpeg_component_info* c = info.comp_info;
        bool factorsOk = planar ? c[0].h_samp_factor == 1 && c[0].v_samp_factor == 1
                                : c[0].h_samp_factor == FHSubsampling && c[0].v_samp_factor == FVSubsampling;
        for (int k = 1; k < info.num_components && !planar; ++k)
            factorsOk = factorsOk && c[k].h_samp_factor == 1 && c[k].v_samp_factor == 1;
        if (!factorsOk)
            RaiseCompressionError("Improper JPEG sampling factors.");

        // The picture's bitmap was sized by what its strips can fill; the strip's own scans are held to their blocks.
        if (JpegCoefficientBytes(info) > uint64_t(kJpegLibraryMemory))
            RaiseCompressionError("JPEG strip is too large");
        s.Scans.Start(info);
        SetColorSpaces(info, p.ColorScheme);
        info.raw_data_out = FALSE;
        jpeg_start_decompress(&info);

        const uint32_t rowSize = p.BytesPerLine;
        if (rowSize == 0 || uint64_t(UnpackedSize) % rowSize != 0)
            RaiseCompressionError("Fractional JPEG scanline unsupported.");
        // Every scanline the library writes must fit the row it is given.
        if (uint64_t(info.output_width) * uint64_t(info.output_components) > rowSize)
            RaiseCompressionError("Improper JPEG strip/tile size.");
        const uint32_t rows = uint32_t(UnpackedSize) / rowSize;
        // Adobe's writers store CMYK inverted (0 is full ink) and say so with their marker; the TIFF's samples are
        // ink amounts.
        const bool inverted = info.out_color_space == JCS_CMYK && info.saw_Adobe_marker;
        const size_t lineBytes = size_t(info.output_width) * size_t(info.output_components);
        uint8_t* row = Dest;
        bool complete = true;
        for (uint32_t r = 0; r < rows && info.output_scanline < info.output_height; ++r, row += rowSize) {
            JSAMPROW line = row;
            if (jpeg_read_scanlines(&info, &line, 1) != 1) {
                complete = false;
                break;
            }
            if (inverted)
                std::transform(row, row + lineBytes, row, [](uint8_t v) { return uint8_t(255 - v); });
        }
        if (complete && info.output_scanline == info.output_height)
            jpeg_finish_decompress(&info);
        else
            jpeg_abort_decompress(&info);
    } catch (...) {
        jpeg_abort_decompress(&info);
        throw;
    }
}

bool TTIFFJPEGDecoder::IsArithmeticCoded(TStream& Stream, int64_t At, int64_t Count)
{
    // Marker segments from the start of the image to its frame header, each with its length; a few bytes read.
    const int64_t saved = Stream.Position();
    const int64_t end = std::min(At + Count, Stream.Size());
    bool arithmetic = false;
    uint8_t b[4];
    Stream.SetPosition(At);
    if (end - At >= 2 && Stream.Read(b, 2) == 2 && b[0] == 0xFF && b[1] == 0xD8) {
        for (int64_t at = At + 2; at + 4 <= end;) {
            Stream.SetPosition(at);
            if (Stream.Read(b, 4) != 4 || b[0] != 0xFF)
                break;
            const uint8_t marker = b[1];
            // Frame headers are 0xC0 to 0xCF but for the tables 0xC4 (Huffman), 0xC8 and 0xCC (arithmetic
            // conditioning); 0xC9 and up code arithmetically.
            if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
                arithmetic = marker >= 0xC9;
                break;
            }
            if (marker == 0xFF) { // fill byte
                ++at;
                continue;
            }
            if (marker == JPEG_EOI || marker == 0xDA) // no frame before the scan
                break;
            at += 2 + ((int64_t(b[2]) << 8) | b[3]);
        }
    }
    Stream.SetPosition(saved);
    return arithmetic;
}

void TTIFFJPEGDecoder::DecodeEnd()
{
    if (FState->Created) {
        FState->Created = false;
        jpeg_destroy_decompress(&FState->Info);
    }
}
