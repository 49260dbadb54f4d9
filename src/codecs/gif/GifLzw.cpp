#include "GifCodec.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kMaxCodeBits = 12;
constexpr int kTableSize = 1 << kMaxCodeBits;
// Largest minimum code size whose clear code, end code and first free slot fit the 12-bit table.
constexpr int kMaxInitialCodeSize = 11;
constexpr int kStackSize = 8191;
constexpr int kCodeMask[16] = { 0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F, 0x00FF, 0x01FF, 0x03FF,
    0x07FF, 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF };

// The state of one frame's decoding; codes are read sub-block by sub-block straight from the stream.
struct LzwDecoder {
    TGIFSubImage& Frame;
    TStream& Stream;
    int InitialCodeSize = 0;
    int CodeSize = 0;
    int ClearCode = 0;
    int EndCode = 0;
    int MaxCode = 0;
    int NextFree = 0;
    int FirstCode = 0;
    int OldCode = 0;
    uint16_t Prefix[kTableSize];
    // Pixels are bytes: a suffix or first code above 255 (code sizes 9 to 11) is stored as its low byte, as the
    // pixel buffer would keep it anyway.
    uint8_t Suffix[kTableSize];
    uint8_t Stack[kStackSize];
    // String length of each code, so that most strings are written straight to the pixels.
    uint16_t Length[kTableSize];
    uint8_t Fill = 0;
    int StackTop = 0;
    // Three spare bytes so that the three-byte code fetch never reads past the buffer.
    uint8_t Buffer[2 + 255 + 3] = {};
    int CurBit = 0;
    int LastBit = 0;
    int LastByte = 2;
    bool FirstCall = true;
    bool DataDone = false;
    bool EndSeen = false;

    LzwDecoder(TGIFSubImage& frame, TStream& stream)
        : Frame(frame)
        , Stream(stream)
    {
    }

    void SkipBlocks()
    {
        uint8_t size = 0;
        while (Stream.Read(&size, 1) == 1 && size != 0)
            Stream.Seek(size, soCurrent);
    }

    void ResetTable()
    {
        for (int i = 0; i < ClearCode; ++i) {
            Prefix[i] = 0;
            Suffix[i] = uint8_t(i);
            Length[i] = 1;
        }
        // An undefined code walks to prefix 0: two pixels.
        std::fill(Length + ClearCode, Length + kTableSize, uint16_t(2));
        std::memset(Prefix + ClearCode, 0, sizeof(uint16_t) * size_t(kTableSize - ClearCode));
        std::memset(Suffix + ClearCode, 0, size_t(kTableSize - ClearCode));
        CodeSize = InitialCodeSize + 1;
        MaxCode = ClearCode * 2;
        NextFree = ClearCode + 2;
        StackTop = 0;
    }

    // Moves the unread bits to the front and appends the next sub-block; false at the end of the stream.
    bool ReadBlock()
    {
        Buffer[0] = Buffer[LastByte - 2];
        Buffer[1] = Buffer[LastByte - 1];
        uint8_t size = 0;
        if (Stream.Read(&size, 1) != 1)
            return false;
        if (size == 0) {
            DataDone = true;
            EndSeen = true;
        } else {
            int64_t left = Stream.Remaining();
            if (size > left) {
                Frame.Warning(1, "Premature end of data");
                size = uint8_t(std::max<int64_t>(left, 0));
            }
            ReadCheck(Stream, Buffer + 2, size);
        }
        LastByte = 2 + size;
        CurBit = CurBit - LastBit + 16;
        LastBit = LastByte * 8;
        return true;
    }

    int ReadCode(int n)
    {
        if (FirstCall) {
            FirstCall = false;
            return ClearCode;
        }
        if (CurBit + n >= LastBit) {
            if (DataDone) {
                if (CurBit >= LastBit)
                    Frame.Warning(1, "Decoder bit buffer under-run");
                return -1;
            }
            // Tiny sub-blocks may hold less than one code: read on until the code is whole.
            do {
                if (DataDone || !ReadBlock())
                    return -1;
            } while (CurBit + n > LastBit);
        }
        int at = CurBit >> 3;
        uint32_t bits = uint32_t(Buffer[at]) | (uint32_t(Buffer[at + 1]) << 8) | (uint32_t(Buffer[at + 2]) << 16);
        int code = int(bits >> (CurBit & 7)) & kCodeMask[n];
        CurBit += n;
        return code;
    }

    void Push(int value)
    {
        // A prefix chain longer than the stack can only come from a cycle in damaged data.
        if (StackTop >= kStackSize)
            RaiseGifError("Circular decoder table entry");
        Stack[StackTop++] = uint8_t(value);
    }

    // The first pixel of the next string; the rest of the string is left on the stack.
    int NextCode() { return ProcessCode(ReadCode(CodeSize)); }

    void AddEntry()
    {
        if (NextFree < kTableSize) {
            Prefix[NextFree] = uint16_t(OldCode);
            Suffix[NextFree] = uint8_t(FirstCode);
            Length[NextFree] = uint16_t(std::min(Length[OldCode] + 1, kStackSize));
            ++NextFree;
            if (NextFree >= MaxCode && MaxCode < kTableSize) {
                MaxCode *= 2;
                ++CodeSize;
            }
        }
    }

    int ProcessCode(int code)
    {
        if (code < 0)
            return code;
        if (code == ClearCode) {
            ResetTable();
            do
                code = ReadCode(CodeSize);
            while (code == ClearCode);
            // An end code here ends the data like anywhere else; taken as a string it would become a pixel
            // beyond the colour table.
            if (code == EndCode)
                return ProcessCode(code);
            FirstCode = code;
            // The end of the data here must not leave a negative code to index the table with later.
            OldCode = std::max(code, 0);
            return code;
        }
        if (code == EndCode) {
            if (!DataDone)
                SkipBlocks();
            return -2;
        }
        int incode = code;
        if (code >= NextFree) {
            Push(FirstCode);
            code = OldCode;
        }
        // A prefix chain longer than the stack can only come from a cycle in damaged data; an entry that is its
        // own prefix is such a cycle and ends the same way.
        uint8_t* sp = Stack + StackTop;
        uint8_t* const limit = Stack + kStackSize - 1;
        while (code >= ClearCode) {
            if (sp == limit)
                RaiseGifError("Circular decoder table entry");
            *sp++ = Suffix[code];
            code = Prefix[code];
        }
        StackTop = int(sp - Stack);
        FirstCode = Suffix[code];
        Push(FirstCode);
        AddEntry();
        OldCode = incode;
        return Stack[--StackTop];
    }

    // Writes the string of an already defined code straight into out (room for count pixels), as ProcessCode
    // would; 0 when the string does not fit or its chain is not what its length says (damaged data), and out is
    // left as it was for ProcessCode to take over.
    int WriteString(int code, uint8_t* out, int64_t count)
    {
        int length = Length[code];
        if (length > count)
            return 0;
        uint8_t* p = out + length - 1;
        int c = code;
        while (c >= ClearCode) {
            if (p == out)
                break;
            *p-- = Suffix[c];
            c = Prefix[c];
        }
        if (p != out || c >= ClearCode) {
            std::memset(out, Fill, size_t(length));
            return 0;
        }
        *p = Suffix[c];
        FirstCode = Suffix[c];
        AddEntry();
        OldCode = code;
        return length;
    }

    int NextPixel() { return StackTop > 0 ? Stack[--StackTop] : NextCode(); }

    // Fills count pixels at out; false when the data ended first.
    bool FillRun(uint8_t* out, int64_t count)
    {
        int64_t i = 0;
        while (i < count) {
            if (StackTop == 0) {
                int code = ReadCode(CodeSize);
                if (code > EndCode && code < NextFree) {
                    int written = WriteString(code, out + i, count - i);
                    if (written > 0) {
                        i += written;
                        continue;
                    }
                } else if (code >= 0 && code < ClearCode) {
                    out[i++] = uint8_t(code);
                    FirstCode = uint8_t(code);
                    AddEntry();
                    OldCode = code;
                    continue;
                }
                int pixel = ProcessCode(code);
                if (pixel < 0)
                    return false;
                out[i++] = uint8_t(pixel);
                continue;
            }
            // Whole strings are copied from the stack at once, last pushed first.
            int64_t n = std::min<int64_t>(StackTop, count - i);
            const uint8_t* top = Stack + StackTop;
            for (int64_t k = 0; k < n; ++k)
                out[i + k] = top[-1 - k];
            StackTop -= int(n);
            i += n;
        }
        return true;
    }
};

} // namespace

void SkipLzwData(TStream& stream)
{
    uint8_t length = 0;
    if (stream.Read(&length, 1) != 1) // the code size
        return;
    while (stream.Read(&length, 1) == 1 && length != 0)
        stream.Seek(std::min<int64_t>(length, stream.Remaining()), soCurrent);
}

int64_t MeasureLzwData(TStream& stream)
{
    const int64_t start = stream.Position();
    int64_t left = stream.Remaining();
    int64_t total = 0;
    uint8_t length = 0;
    if (stream.Read(&length, 1) == 1) { // the code size
        --left;
        while (stream.Read(&length, 1) == 1 && length != 0) {
            left -= 1;
            total += std::min<int64_t>(length, left);
            if (left <= length)
                break;
            left -= length;
            stream.Seek(length, soCurrent);
        }
    }
    stream.SetPosition(start);
    return total;
}

void DecodeFrameLzw(TGIFSubImage& frame, TStream& stream)
{
    frame.NewImage();
    uint8_t fill = 0;
    if (frame.Transparent() && frame.GraphicControlExtension() != nullptr)
        fill = frame.GraphicControlExtension()->TransparentColorIndex();
    uint8_t* data = frame.Data();
    int64_t total = frame.DataSize();
    // NewImage hands over zeroed pixels, so only another fill value needs a pass.
    if (data != nullptr && fill != 0)
        std::memset(data, fill, size_t(total));

    uint8_t codeSize = 0;
    if (stream.Read(&codeSize, 1) != 1)
        return;
    // Larger code sizes would index past the 12-bit table.
    if (codeSize > kMaxInitialCodeSize)
        RaiseGifError("Invalid LZW code size");

    auto decoder = std::make_unique<LzwDecoder>(frame, stream);
    LzwDecoder& d = *decoder;
    d.InitialCodeSize = codeSize;
    d.Fill = fill;
    d.ClearCode = 1 << codeSize;
    d.EndCode = d.ClearCode + 1;
    d.CodeSize = codeSize + 1;
    d.MaxCode = 2 * d.ClearCode;
    d.NextFree = d.ClearCode + 2;

    if (data != nullptr) {
        int width = frame.Width();
        int height = frame.Height();
        if (!frame.Interlaced()) {
            d.FillRun(data, total);
        } else {
            int row = 0;
            int pass = 0;
            int step = 8;
            for (int y = 0; y < height; ++y) {
                if (!d.FillRun(data + int64_t(row) * width, width))
                    break;
                row += step;
                while (row >= height) {
                    if (pass > 0)
                        step /= 2;
                    ++pass;
                    row = step / 2;
                    // Past the fourth pass there is no row left to visit.
                    if (step == 0)
                        break;
                }
                if (step == 0)
                    break;
            }
        }
    }
    // One more code, so that an end code that follows the last pixel skips what is left of the data.
    d.NextPixel();
}
