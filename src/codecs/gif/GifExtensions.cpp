/*
 * Reads and writes GIF extension blocks and chooses their classes. A locked registry maps label
 * bytes and 11-byte application identifiers to extension kinds. FindExtension peeks at the label,
 * and for application blocks at the identifier, then restores the stream position. The extension
 * list reads each '!' block by making an object with MakeExtension and calling its LoadFromStream,
 * which reads the introducer and label again. Each extension's SaveToStream writes the same header
 * and then its body.
 */
#include "GifCodec.h"

#include <cstring>
#include <mutex>

// ---- registries ----

namespace {

struct ExtensionRegistry {
    std::mutex Lock;
    std::vector<std::pair<uint8_t, TGIFExtensionKind>> ByLabel { { 0x01, TGIFExtensionKind::Text },
        { 0xF9, TGIFExtensionKind::GraphicControl }, { 0xFE, TGIFExtensionKind::Comment },
        { 0xFF, TGIFExtensionKind::Application } };
    std::vector<std::pair<std::string, TGIFExtensionKind>> ByApp { { "NETSCAPE2.0", TGIFExtensionKind::NSLoop },
        { "ANIMEXTS1.0", TGIFExtensionKind::NSLoop } };
};

ExtensionRegistry& Registry()
{
    // A function-local static, so the default entries exist before the first registration or
    // lookup.
    static ExtensionRegistry registry;
    return registry;
}

} // namespace

void RegisterExtension(uint8_t label, TGIFExtensionKind kind)
{
    std::lock_guard<std::mutex> guard(Registry().Lock);
    Registry().ByLabel.emplace_back(label, kind);
}

TGIFExtensionKind FindExtensionByLabel(uint8_t label)
{
    std::lock_guard<std::mutex> guard(Registry().Lock);
    auto& entries = Registry().ByLabel;
    // Searches newest first, so a later registration overrides earlier ones, defaults included.
    for (size_t i = entries.size(); i-- > 0;)
        if (entries[i].first == label)
            return entries[i].second;
    return TGIFExtensionKind::None;
}

void RegisterAppExtension(const std::string& identifierAndCode, TGIFExtensionKind kind)
{
    std::lock_guard<std::mutex> guard(Registry().Lock);
    // Only the first 11 characters are kept; a shorter string is stored but can never match, since
    // lookups need exactly 11.
    Registry().ByApp.emplace_back(identifierAndCode.substr(0, 11), kind);
}

TGIFExtensionKind FindAppExtension(const uint8_t* identifierAndCode)
{
    std::lock_guard<std::mutex> guard(Registry().Lock);
    auto& entries = Registry().ByApp;
    for (size_t i = entries.size(); i-- > 0;)
        if (entries[i].first.size() == 11 && std::memcmp(entries[i].first.data(), identifierAndCode, 11) == 0)
            return entries[i].second;
    return TGIFExtensionKind::None;
}

TGIFExtensionKind FindExtension(TStream& stream)
{
    // Expects the stream just past a '!'. The position is restored on every path, so the caller
    // reads the block again from the same place.
    int64_t start = stream.Position();
    uint8_t label = 0;
    TGIFExtensionKind kind = TGIFExtensionKind::None;
    if (stream.Read(&label, 1) == 1) {
        kind = FindExtensionByLabel(label);
        // Only application blocks refine their class by what follows.
        if (kind == TGIFExtensionKind::Application)
            kind = TGIFApplicationExtension::FindSubExtension(stream);
    }
    stream.SetPosition(start);
    return kind;
}

static std::unique_ptr<TGIFExtension> MakeExtension(TGIFExtensionKind kind, TGIFSubImage* frame)
{
    switch (kind) {
    case TGIFExtensionKind::Text:
        return std::make_unique<TGIFTextExtension>(frame);
    case TGIFExtensionKind::GraphicControl:
        return std::make_unique<TGIFGraphicControlExtension>(frame);
    case TGIFExtensionKind::Comment:
        return std::make_unique<TGIFCommentExtension>(frame);
    case TGIFExtensionKind::Application:
    case TGIFExtensionKind::UnknownApp:
        // A block that cannot name its application is read as unknown data.
        return std::make_unique<TGIFUnknownAppExtension>(frame);
    case TGIFExtensionKind::NSLoop:
        return std::make_unique<TGIFAppExtNSLoop>(frame);
    case TGIFExtensionKind::None:
        break;
    }
    return nullptr;
}

// ---- base ----

TGIFExtension::TGIFExtension(TGIFSubImage* subImage)
    : TGIFItem(subImage != nullptr ? subImage->Image() : nullptr)
    , FSubImage(subImage)
{
}

void TGIFExtension::SaveToStream(TStream& stream)
{
    WriteByte(stream, '!');
    WriteByte(stream, GetExtensionType());
}

void TGIFExtension::LoadFromStream(TStream& stream)
{
    uint8_t head[2];
    ReadCheck(stream, head, 2);
    if (head[0] != '!')
        RaiseGifError("Invalid extension introducer");
    // A mismatch here means MakeExtension built the wrong class for the label.
    if (head[1] != GetExtensionType())
        RaiseGifError("Internal error: Extension Instance does not match Extension Label");
}

// ---- graphic control ----

TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFSubImage* subImage)
    : TGIFExtension(subImage)
{
    // Only the first graphic control extension made for a frame becomes the frame's own.
    if (FSubImage != nullptr && FSubImage->GraphicControlExtension() == nullptr)
        FSubImage->SetGraphicControlExtension(this);
}

TGIFGraphicControlExtension::~TGIFGraphicControlExtension()
{
    if (FSubImage == nullptr)
        return;
    if (Transparent())
        FSubImage->SetTransparentFlag(false);
    // Unlinks only when this is the registered extension, so a second one leaves the first in
    // place.
    if (FSubImage->GraphicControlExtension() == this)
        FSubImage->SetGraphicControlExtension(nullptr);
}

void TGIFGraphicControlExtension::SaveToStream(TStream& stream)
{
    TGIFExtension::SaveToStream(stream);
    // Six bytes: block size, packed flags, delay low then high, transparent index and terminator.
    uint8_t record[6]
        = { FBlockSize, FPacked, uint8_t(FDelay), uint8_t(FDelay >> 8), FTransparentColorIndex, FTerminator };
    stream.WriteBuffer(record, 6);
}

void TGIFGraphicControlExtension::LoadFromStream(TStream& stream)
{
    TGIFExtension::LoadFromStream(stream);
    // Seeded with the current values, so bytes a short read does not reach keep them.
    uint8_t record[6]
        = { FBlockSize, FPacked, uint8_t(FDelay), uint8_t(FDelay >> 8), FTransparentColorIndex, FTerminator };
    int64_t got = stream.Read(record, 6);
    FBlockSize = record[0];
    FPacked = record[1];
    FDelay = uint16_t(record[2] | (record[3] << 8));
    FTransparentColorIndex = record[4];
    FTerminator = record[5];
    // The frame is marked transparent only after a complete record.
    if (got < 6)
        Warning(1, "Premature end of data");
    else if (Transparent() && FSubImage != nullptr)
        FSubImage->SetTransparentFlag(true);
}

void TGIFGraphicControlExtension::SetTransparent(bool value)
{
    // Bit 0 of FPacked holds the transparency flag.
    FPacked = uint8_t(value ? FPacked | 1 : FPacked & ~1);
    if (FSubImage != nullptr)
        FSubImage->SetTransparentFlag(value);
}

void TGIFGraphicControlExtension::SetTransparentColorIndex(int index)
{
    if (FSubImage != nullptr) {
        TGIFColorMap& map = FSubImage->ActiveColorMap();
        // An empty colour map accepts any index; otherwise an index out of range becomes 0 with a
        // warning.
        if (map.Count() > 0 && index >= map.Count()) {
            Warning(1, "Invalid color index");
            index = 0;
        }
    }
    FTransparentColorIndex = uint8_t(index);
}

// ---- text and comment ----

void TGIFTextExtension::SaveToStream(TStream& stream)
{
    TGIFExtension::SaveToStream(stream);
    // Thirteen header bytes with 16-bit fields little-endian, followed by the text.
    uint8_t r[13] = { BlockSize, uint8_t(Left), uint8_t(Left >> 8), uint8_t(Top), uint8_t(Top >> 8), uint8_t(GridWidth),
        uint8_t(GridWidth >> 8), uint8_t(GridHeight), uint8_t(GridHeight >> 8), CellWidth, CellHeight, TextColorIndex,
        BackgroundColorIndex };
    stream.WriteBuffer(r, 13);
    WriteStrings(stream, Text);
}

void TGIFTextExtension::LoadFromStream(TStream& stream)
{
    TGIFExtension::LoadFromStream(stream);
    uint8_t r[13];
    ReadCheck(stream, r, 13);
    BlockSize = r[0];
    Left = uint16_t(r[1] | (r[2] << 8));
    Top = uint16_t(r[3] | (r[4] << 8));
    GridWidth = uint16_t(r[5] | (r[6] << 8));
    GridHeight = uint16_t(r[7] | (r[8] << 8));
    CellWidth = r[9];
    CellHeight = r[10];
    TextColorIndex = r[11];
    BackgroundColorIndex = r[12];
    ReadStrings(stream, Text);
}

void TGIFCommentExtension::SaveToStream(TStream& stream)
{
    TGIFExtension::SaveToStream(stream);
    WriteStrings(stream, Text);
}

void TGIFCommentExtension::LoadFromStream(TStream& stream)
{
    TGIFExtension::LoadFromStream(stream);
    ReadStrings(stream, Text);
}

// ---- application ----

void TGIFApplicationExtension::SaveToStream(TStream& stream)
{
    TGIFExtension::SaveToStream(stream);
    // Always writes an 11-byte block: 8 identifier bytes and 3 authentication bytes.
    WriteByte(stream, 11);
    stream.WriteBuffer(Identifier.data(), 8);
    stream.WriteBuffer(AuthenticationCode.data(), 3);
    SaveData(stream);
}

void TGIFApplicationExtension::LoadFromStream(TStream& stream)
{
    TGIFExtension::LoadFromStream(stream);
    uint8_t size = 0;
    ReadCheck(stream, &size, 1);
    // Blocks below 10 bytes are refused; larger ones are read as 11 bytes and any extra is skipped
    // by the seek.
    if (size < 10)
        RaiseGifError("Unsupported Application Extension block size");
    uint8_t id[11];
    ReadCheck(stream, id, 11);
    std::memcpy(Identifier.data(), id, 8);
    std::memcpy(AuthenticationCode.data(), id + 8, 3);
    // A ten-byte block has no room for the last code byte: that byte belongs to the data.
    stream.Seek(int64_t(size) - 11, soCurrent);
    LoadData(stream);
}

TGIFExtensionKind TGIFApplicationExtension::FindSubExtension(TStream& stream)
{
    int64_t start = stream.Position();
    uint8_t size = 0;
    if (stream.Read(&size, 1) != 1)
        return TGIFExtensionKind::None;
    uint8_t id[11];
    // Ten-byte blocks cannot hold a full identifier, so they are classed as unknown without a
    // lookup.
    if (size == 10)
        return stream.Read(id, 10) == 10 ? TGIFExtensionKind::UnknownApp : TGIFExtensionKind::None;
    if (size == 11) {
        if (stream.Read(id, 11) == 11) {
            TGIFExtensionKind kind = FindAppExtension(id);
            return kind != TGIFExtensionKind::None ? kind : TGIFExtensionKind::UnknownApp;
        }
    }
    // Other sizes, or a short read, leave the class as plain Application.
    stream.SetPosition(start);
    return TGIFExtensionKind::Application;
}

void TGIFUnknownAppExtension::SaveData(TStream& stream)
{
    for (const TGIFBlock& block : Blocks) {
        // Each block is written as a length byte and then its data, and a zero byte ends the list.
        WriteByte(stream, uint8_t(block.Data.size()));
        if (!block.Data.empty())
            stream.WriteBuffer(block.Data.data(), int64_t(block.Data.size()));
    }
    WriteByte(stream, 0);
}

void TGIFUnknownAppExtension::LoadData(TStream& stream)
{
    Blocks.clear();
    uint8_t size = 0;
    // Stops at the zero-length terminator or at the end of the stream.
    while (stream.Read(&size, 1) == 1 && size != 0) {
        TGIFBlock block;
        block.Data.assign(size, 0);
        ReadCheck(stream, block.Data.data(), size);
        Blocks.push_back(std::move(block));
    }
}

TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage* subImage)
    : TGIFApplicationExtension(subImage)
{
    std::memcpy(Identifier.data(), "NETSCAPE", 8);
    std::memcpy(AuthenticationCode.data(), "2.0", 3);
}

void TGIFAppExtNSLoop::SaveData(TStream& stream)
{
    // Sub-block 1 carries the loop count, little-endian.
    uint8_t loop[4] = { 3, 1, uint8_t(Loops), uint8_t(Loops >> 8) };
    stream.WriteBuffer(loop, 4);
    // Sub-block 2, with a 32-bit size, is written only when the buffer size is nonzero.
    if (BufferSize != 0) {
        uint8_t buffer[6] = { 5, 2, uint8_t(BufferSize), uint8_t(BufferSize >> 8), uint8_t(BufferSize >> 16),
            uint8_t(BufferSize >> 24) };
        stream.WriteBuffer(buffer, 6);
    }
    WriteByte(stream, 0);
}

void TGIFAppExtNSLoop::LoadData(TStream& stream)
{
    uint8_t n = ReadByte(stream);
    while (n != 0) {
        uint8_t id = ReadByte(stream);
        int rest = n - 1;
        // Lengths are checked by the low three bits of the id, but only ids exactly 1 or 2 are
        // decoded.
        if (((id & 7) == 1 && rest < 2) || ((id & 7) == 2 && rest < 4))
            RaiseGifError("Invalid GIF data");
        if (id == 1) {
            uint8_t v[2];
            ReadCheck(stream, v, 2);
            Loops = uint16_t(v[0] | (v[1] << 8));
            // Bytes after the value are skipped. Example: n = 5 with id 1 reads 2 bytes and skips
            // 2.
            rest = n - 3;
        } else if (id == 2) {
            uint8_t v[4];
            ReadCheck(stream, v, 4);
            BufferSize = uint32_t(v[0] | (v[1] << 8) | (v[2] << 16) | (uint32_t(v[3]) << 24));
            rest = n - 5;
        }
        if (rest > 0)
            stream.Seek(rest, soCurrent);
        n = ReadByte(stream);
    }
}

// ---- the list in front of a frame ----

void TGIFExtensionList::LoadFromStream(TStream& stream, TObject* parent)
{
    auto* frame = static_cast<TGIFSubImage*>(parent);
    uint8_t b = 0;
    if (stream.Read(&b, 1) != 1)
        return;
    // ',' starts an image descriptor and ';' ends the file; either one ends the list.
    while (b != ',' && b != ';') {
        if (b != '!') {
            Warning(1, "Invalid extension introducer");
            break;
        }
        TGIFExtensionKind kind = FindExtension(stream);
        if (kind == TGIFExtensionKind::None)
            RaiseGifError("Unknown extension type");
        // Steps back onto '!' so the extension reads its own introducer and label.
        stream.Seek(-1, soCurrent);
        std::unique_ptr<TGIFExtension> extension = MakeExtension(kind, frame);
        TGIFExtension* raw = extension.get();
        // Owned by the list from the start, so a failing read frees it with the list.
        Add(std::move(extension));
        raw->LoadFromStream(stream);
        if (stream.Read(&b, 1) != 1)
            return;
    }
    // Leaves the byte that stopped the loop for the next reader; an end of stream returns before
    // this point.
    stream.Seek(-1, soCurrent);
}
