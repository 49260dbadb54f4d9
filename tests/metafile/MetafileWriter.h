/*
 * Builds in-memory byte images of 16-bit (WMF) and enhanced (EMF) metafiles for tests. Each
 * writer's Rec appends one little-endian record to its private FRecords buffer and returns *this,
 * so the shape helpers (Pen, Brush, Rectangle and the rest) chain one or more Rec calls. Build is
 * const: it copies the records, appends an end record, and puts a header in front whose sizes and
 * counts come from what was collected. Because Build works on a copy, it can be called more than
 * once and later Rec calls still extend the same list.
 */
#pragma once

// Tiny writers of WMF and EMF record lists, so that each test builds the few records it needs.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace mftest {

// Writes the low 16 bits of v, low byte first, and drops higher bits. A negative int passed
// through uint32_t therefore comes out as its 16-bit two's complement, e.g. -1 gives FF FF.
inline void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// Writes all 32 bits little-endian, e.g. 0x12345678 gives the bytes 78 56 34 12.
inline void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// A colour as the files store it: red in the low byte.
constexpr uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b)
{
    // Example: Rgb(1, 2, 3) is 0x030201.
    return r | (g << 8) | (b << 16);
}

// 16-bit metafile. Words are given in file order (the reverse of the drawing call's arguments).
class WmfWriter {
public:
    // The size field counts 16-bit words and includes the 6-byte head (4-byte size plus 2-byte
    // function), hence the 3 added. Example: two words give a 4-byte body and a size of 5.
    WmfWriter& Rec(uint16_t function, std::initializer_list<int> words, const std::vector<uint8_t>& raw = {})
    {
        std::vector<uint8_t> body;
        for (int w : words)
            Put16(body, uint32_t(w));
        body.insert(body.end(), raw.begin(), raw.end());
        // An odd number of raw bytes gets one zero byte, so the body is always a whole number of
        // words.
        if (body.size() % 2)
            body.push_back(0);
        Put32(FRecords, uint32_t(3 + body.size() / 2));
        // Only records written through Rec raise this maximum; RawRecord leaves it unchanged.
        FMaxRecordWords = std::max<uint32_t>(FMaxRecordWords, uint32_t(3 + body.size() / 2));
        Put16(FRecords, function);
        FRecords.insert(FRecords.end(), body.begin(), body.end());
        return *this;
    }
    // A record whose size field says words although the bytes are different (for hostile cases).
    WmfWriter& RawRecord(uint32_t sizeWords, uint16_t function, const std::vector<uint8_t>& body)
    {
        // The size and body go out unchanged and unpadded, so a size that disagrees with the bytes
        // reaches the reader as given.
        Put32(FRecords, sizeWords);
        Put16(FRecords, function);
        FRecords.insert(FRecords.end(), body.begin(), body.end());
        return *this;
    }

    WmfWriter& Window(int x, int y, int w, int h) { return Rec(0x020B, { y, x }).Rec(0x020C, { h, w }); }
    // Creates a pen and selects it from the object slot given (slots are taken lowest first).
    WmfWriter& Pen(int slot, int style, int width, uint32_t color)
    {
        // The colour is split into its low and high 16-bit words; e.g. Rgb(255, 0, 0) gives 0x00FF
        // and 0x0000. The second record carries only the slot.
        return Rec(0x02FA, { style, width, 0, int(color & 0xFFFF), int(color >> 16) }).Rec(0x012D, { slot });
    }
    WmfWriter& Brush(int slot, int style, uint32_t color, int hatch = 0)
    {
        return Rec(0x02FC, { style, int(color & 0xFFFF), int(color >> 16), hatch }).Rec(0x012D, { slot });
    }
    WmfWriter& Rectangle(int l, int t, int r, int b) { return Rec(0x041B, { b, r, t, l }); }
    WmfWriter& Ellipse(int l, int t, int r, int b) { return Rec(0x0418, { b, r, t, l }); }
    WmfWriter& Poly(uint16_t function, std::initializer_list<int> xy)
    {
        // The point count goes first and everything travels as raw bytes. Example: {0,0, 10,0,
        // 10,10} gives a count of 3 plus six coordinates, which is 7 words and a record size of
        // 10.
        std::vector<int> words { int(xy.size() / 2) };
        words.insert(words.end(), xy.begin(), xy.end());
        std::vector<uint8_t> raw;
        for (int w : words)
            Put16(raw, uint32_t(w));
        return Rec(function, {}, raw);
    }

    std::vector<uint8_t> Build(
        bool placeable, int l = 0, int t = 0, int r = 0, int b = 0, int inch = 96, int objects = 8) const
    {
        std::vector<uint8_t> out;
        // The optional 22-byte leading header ends with a checksum. The checksum is the XOR of its
        // first ten 16-bit words, i.e. the 20 bytes written before it.
        if (placeable) {
            Put32(out, 0x9AC6CDD7);
            Put16(out, 0);
            Put16(out, uint32_t(l)), Put16(out, uint32_t(t)), Put16(out, uint32_t(r)), Put16(out, uint32_t(b));
            Put16(out, uint32_t(inch));
            Put32(out, 0);
            uint16_t sum = 0;
            for (size_t i = 0; i < 20; i += 2)
                sum ^= uint16_t(out[i] | (out[i + 1] << 8));
            Put16(out, sum);
        }
        // The appended 3-word record with function 0 ends the list. It is written only into the
        // copy, which keeps Build const and repeatable.
        std::vector<uint8_t> records = FRecords;
        Put32(records, 3); // META_EOF
        Put16(records, 0);
        // The main header is 18 bytes, i.e. the 9 words its second field states. The total-size
        // field counts this header plus the records in words and leaves out the leading header.
        Put16(out, 1);
        Put16(out, 9);
        Put16(out, 0x300);
        Put32(out, uint32_t((18 + records.size()) / 2));
        Put16(out, uint32_t(objects));
        // Starts at 3, the size of the end record that Build appends.
        Put32(out, FMaxRecordWords);
        Put16(out, 0);
        out.insert(out.end(), records.begin(), records.end());
        return out;
    }

private:
    // Records in file order, without the end record.
    std::vector<uint8_t> FRecords;
    uint32_t FMaxRecordWords = 3;
};

// Enhanced metafile; fields are 32-bit values after the type and size.
class EmfWriter {
public:
    // The size is the 8 bytes of type and size plus the body padded to a multiple of 4. Fields are
    // int64_t so that uint32_t colours and negative ints both fit, and each is truncated to 32
    // bits.
    EmfWriter& Rec(uint32_t type, std::initializer_list<int64_t> fields, const std::vector<uint8_t>& raw = {})
    {
        std::vector<uint8_t> body;
        for (int64_t f : fields)
            Put32(body, uint32_t(f));
        body.insert(body.end(), raw.begin(), raw.end());
        while (body.size() % 4)
            body.push_back(0);
        Put32(FRecords, type);
        Put32(FRecords, uint32_t(8 + body.size()));
        FRecords.insert(FRecords.end(), body.begin(), body.end());
        ++FCount;
        return *this;
    }
    EmfWriter& Pen(uint32_t index, int style, int width, uint32_t color)
    {
        // The first record carries index, style, width, a zero and the colour; the second selects
        // the same index.
        return Rec(38, { index, style, width, 0, color }).Rec(37, { index });
    }
    EmfWriter& Brush(uint32_t index, int style, uint32_t color, int hatch = 0)
    {
        return Rec(39, { index, style, color, hatch }).Rec(37, { index });
    }
    EmfWriter& Rectangle(int l, int t, int r, int b) { return Rec(43, { l, t, r, b }); }
    EmfWriter& Polygon(std::initializer_list<int> xy)
    {
        // Four zero fields precede the point count, then each coordinate takes 32 bits. Example:
        // three points make a 56-byte body and a 64-byte record.
        std::vector<int64_t> f { 0, 0, 0, 0, int64_t(xy.size() / 2) };
        std::vector<uint8_t> raw;
        for (int64_t v : f)
            Put32(raw, uint32_t(v));
        for (int v : xy)
            Put32(raw, uint32_t(v));
        return Rec(3, {}, raw);
    }

    // frame in hundredths of a millimetre; bounds in reference pixels (inclusive); a 96 per inch reference.
    std::vector<uint8_t> Build(
        int fl, int ft, int fr, int fb, int bl = 0, int bt = 0, int br = -1, int bb = -1, int handles = 16) const
    {
        std::vector<uint8_t> out;
        std::vector<uint8_t> records = FRecords;
        // The end record is 20 bytes of type, size and three fields. Build appends it itself, so
        // callers never write it.
        Put32(records, 14);
        Put32(records, 20);
        Put32(records, 0);
        Put32(records, 16);
        Put32(records, 20);
        Put32(out, 1);
        // The header is 88 bytes: type, size, eight rectangle values, then the fields below.
        Put32(out, 88);
        for (int v : { bl, bt, br, bb, fl, ft, fr, fb })
            Put32(out, uint32_t(v));
        Put32(out, 0x464D4520);
        Put32(out, 0x10000);
        // The total counts the header plus every record, including the appended end record.
        Put32(out, uint32_t(88 + records.size()));
        // Adds the header and the end record to the records written through Rec.
        Put32(out, FCount + 2);
        Put16(out, uint32_t(handles));
        Put16(out, 0);
        Put32(out, 0), Put32(out, 0), Put32(out, 0); // description, palette
        Put32(out, 960), Put32(out, 960); // reference pixels
        // 960 pixels over 254 mm is 96 per inch, since 254 mm is 10 inches.
        Put32(out, 254), Put32(out, 254); // reference millimetres
        out.insert(out.end(), records.begin(), records.end());
        return out;
    }

private:
    std::vector<uint8_t> FRecords;
    // Incremented only by Rec, so it counts every record except the header and the end record.
    uint32_t FCount = 0;
};

} // namespace mftest
