// The format list: the extensions the raster library handles, mirrored into the picture-format registry.
#include "RasterFormats.h"

#include "Icon.h"
#include "Jpeg.h"
#include "SysUtils.h"

#include <algorithm>

namespace {

// The list lives until UnregisterRasterFormats. Its holder is never destroyed: at the program's exit the
// picture-format registry, which the list's end would update, may already be gone.
std::unique_ptr<TFileFormatList>& TheFileFormatList = *new std::unique_ptr<TFileFormatList>();

constexpr TFormatKinds Raster = fkRaster;
constexpr TFormatKinds Vector = fkVector;

// One row of the registration table.
struct TRow {
    const char* Extension;
    const char* CommonDescription;
    const char* IndividualDescription;
    TFormatKinds Kinds;
    const TGraphicClass* GraphicClass; // none: the row is left out (the metafile class without a screen)
};

} // namespace

TFileFormatList::~TFileFormatList()
{
    // Destroying the list also takes its classes out of the picture-format registry.
    Clear();
}

void TFileFormatList::Clear()
{
    for (const std::unique_ptr<TGraphicClassEntry>& entry : FClasses)
        TPicture::UnregisterGraphicClass(*entry->GraphicClass);
    FClasses.clear();
    FExtensions.clear();
}

int TFileFormatList::FindExtension(const std::string& Extension) const
{
    // An empty extension never matches.
    if (Extension.empty())
        return -1;
    for (size_t i = 0; i < FExtensions.size(); ++i)
        if (SameText(FExtensions[i]->Extension, Extension))
            return int(i);
    return -1;
}

int TFileFormatList::FindGraphicClass(const TGraphicClass& GraphicClass) const
{
    // Classes are matched by the type they describe, not by the descriptor's address.
    for (size_t i = 0; i < FClasses.size(); ++i)
        if (*FClasses[i]->GraphicClass->Type == *GraphicClass.Type)
            return int(i);
    return -1;
}

void TFileFormatList::RegisterFileFormat(const std::string& Extension, const std::string& CommonDescription,
    const std::string& IndividualDescription, TFormatKinds FormatKinds, const TGraphicClass& GraphicClass)
{
    if (Extension.empty())
        return;
    // The duplicate test comes before any change, so a refused extension leaves both lists and the
    // registry as they were.
    if (FindExtension(Extension) >= 0)
        RasterFormatError("Attempt to register %s twice.", { Extension });
    int index = FindGraphicClass(GraphicClass);
    if (index < 0) {
        // A new class entry starts with no description and no uses.
        FClasses.push_back(std::make_unique<TGraphicClassEntry>(TGraphicClassEntry { &GraphicClass, "", 0 }));
        index = int(FClasses.size()) - 1;
    }
    TGraphicClassEntry& classEntry = *FClasses[size_t(index)];
    // A later non-empty common description replaces the earlier one, and an empty one keeps it.
    // For example, "jpg" keeps "JPG images" from the "jfif" row.
    if (!CommonDescription.empty())
        classEntry.Description = CommonDescription;
    ++classEntry.UseCount;
    FExtensions.push_back(std::make_unique<TExtensionEntry>(
        TExtensionEntry { Extension, IndividualDescription, FormatKinds, &classEntry }));
    // The registry gets the individual description, or the class's common one when that is empty;
    // for example, "vst" is registered as "Truevision images".
    TPicture::RegisterFileFormat(
        Extension, IndividualDescription.empty() ? classEntry.Description : IndividualDescription, GraphicClass);
}

void TFileFormatList::RemoveExtension(size_t Index)
{
    TGraphicClassEntry* classEntry = FExtensions[Index]->ClassEntry;
    FExtensions.erase(FExtensions.begin() + ptrdiff_t(Index));
    // When a class loses its last extension, the class itself leaves the list and the registry.
    if (--classEntry->UseCount == 0)
        RemoveClass(*classEntry);
}

void TFileFormatList::RemoveClass(const TGraphicClassEntry& Entry)
{
    TPicture::UnregisterGraphicClass(*Entry.GraphicClass);
    // Erasing destroys the entry, so neither Entry nor any pointer to it may be used afterwards.
    std::erase_if(FClasses, [&](const std::unique_ptr<TGraphicClassEntry>& e) { return e.get() == &Entry; });
}

void TFileFormatList::UnregisterFileFormat(const std::string& Extension, const TGraphicClass& GraphicClass)
{
    // A named extension is looked up by name alone, and GraphicClass is not consulted.
    if (!Extension.empty()) {
        const int index = FindExtension(Extension);
        if (index >= 0)
            RemoveExtension(size_t(index));
        return;
    }
    // Every extension of the class, from the last to the first; a class never registered has none.
    const int classIndex = FindGraphicClass(GraphicClass);
    if (classIndex < 0)
        return;
    TGraphicClassEntry& classEntry = *FClasses[size_t(classIndex)];
    // Walking backward keeps the indexes still to be visited valid after each erase. The loop
    // stops once all of the class's uses are gone.
    for (size_t i = FExtensions.size(); i-- > 0 && classEntry.UseCount > 0;)
        if (FExtensions[i]->ClassEntry == &classEntry) {
            FExtensions.erase(FExtensions.begin() + ptrdiff_t(i));
            --classEntry.UseCount;
        }
    // The class is removed only after its extensions, while classEntry is still alive.
    RemoveClass(classEntry);
}

TFileFormatList* FileFormatList()
{
    return TheFileFormatList.get();
}

void RegisterRasterFormats(const TGraphicClass* MetafileClass)
{
    // Registering again starts from a fresh list, as at the start of the program.
    UnregisterRasterFormats();
    // The previous list, if any, has already been destroyed by UnregisterRasterFormats.
    TheFileFormatList = std::make_unique<TFileFormatList>();
    const TGraphicClass* bitmap = &GraphicClassOf<TBitmap>();
    const TGraphicClass* icon = &GraphicClassOf<TIcon>();
    const TGraphicClass* jpeg = &GraphicClassOf<TJPEGImage>();
    const TGraphicClass* targa = &GraphicClassOf<TTargaGraphic>();
    const TGraphicClass* pcx = &GraphicClassOf<TPCXGraphic>();
    const TGraphicClass* rla = &GraphicClassOf<TRLAGraphic>();
    const TGraphicClass* sgi = &GraphicClassOf<TSGIGraphic>();
    const TGraphicClass* psd = &GraphicClassOf<TPSDGraphic>();
    const TGraphicClass* ppm = &GraphicClassOf<TPPMGraphic>();
    const TGraphicClass* autodesk = &GraphicClassOf<TAutodeskGraphic>();
    // TIFF and EPS rows join the table with their readers.
    const TGraphicClass* tiff = &GraphicClassOf<TTIFFGraphic>();
    const TGraphicClass* eps = &GraphicClassOf<TEPSGraphic>();
    // Order matters: the first row of a class creates its entry, and a row with an empty common
    // description inherits the one set by earlier rows. Each extension may appear only once, or
    // registration throws.
    const TRow rows[] = {
        { "bmp", "Windows bitmaps", "", Raster, bitmap },
        { "ico", "Windows icons", "", Raster, icon },
        { "wmf", "Windows metafiles", "", Vector, MetafileClass },
        { "emf", "Windows metafiles", "Windows enhanced meta files", Vector, MetafileClass },
        { "jfif", "JPG images", "JFIF images", Raster, jpeg },
        { "jpg", "", "JPG images", Raster, jpeg },
        { "jpe", "", "JPE images", Raster, jpeg },
        { "jpeg", "", "JPEG images", Raster, jpeg },
        { "rle", "Windows bitmaps", "Run length encoded Windows bitmaps", Raster, bitmap },
        { "dib", "", "Device independant Windows bitmaps", Raster, bitmap },
        { "win", "Truevision images", "", Raster, targa },
        { "vst", "", "", Raster, targa },
        { "vda", "", "", Raster, targa },
        { "tga", "", "", Raster, targa },
        { "icb", "", "", Raster, targa },
        { "tiff", "Tagged image file format images", "Macintosh TIFF images", fkRaster | fkMultiImage, tiff },
        { "tif", "", "PC TIF images", fkRaster | fkMultiImage, tiff },
        { "fax", "", "GFI fax images", fkRaster | fkMultiImage, tiff },
        { "eps", "Encapsulated Postscript images", "", Raster, eps },
        { "pcx", "ZSoft Paintbrush images", "", Raster, pcx },
        { "pcc", "", "", Raster, pcx },
        { "scr", "", "Word 5.x screen capture images", Raster, pcx },
        { "rpf", "Alias/Wavefront images", "", Raster, rla },
        { "rla", "", "", Raster, rla },
        { "sgi", "SGI images", "SGI true color images", Raster, sgi },
        { "rgba", "", "SGI true color images with alpha", Raster, sgi },
        { "rgb", "", "SGI true color images", Raster, sgi },
        { "bw", "", "SGI black/white images", Raster, sgi },
        { "psd", "Photoshop images", "", fkRaster | fkLayered, psd },
        { "pdd", "", "", fkRaster | fkLayered, psd },
        { "ppm", "Portable map images", "Portable pixel map images", Raster, ppm },
        { "pgm", "", "Portable gray map images", Raster, ppm },
        { "pbm", "", "Portable bitmap images", Raster, ppm },
        { "cel", "Autodesk images", "", Raster, autodesk },
        { "pic", "Autodesk images", "", Raster, autodesk },
        { "pcd", "Kodak Photo-CD images", "", Raster, &GraphicClassOf<TPCDGraphic>() },
        { "cut", "Dr. Halo images", "", Raster, &GraphicClassOf<TCUTGraphic>() },
        { "psp", "Paintshop Pro images", "", fkRaster | fkVector, &GraphicClassOf<TPSPGraphic>() },
    };
    // Rows without a class, the two metafile rows when MetafileClass is null, are skipped.
    for (const TRow& row : rows)
        if (row.GraphicClass)
            TheFileFormatList->RegisterFileFormat(
                row.Extension, row.CommonDescription, row.IndividualDescription, row.Kinds, *row.GraphicClass);
}

void UnregisterRasterFormats()
{
    // Nothing has been registered, or it has already been removed.
    if (!TheFileFormatList)
        return;
    TFileFormatList& list = *TheFileFormatList;
    for (const TGraphicClass* reader : { &GraphicClassOf<TPSPGraphic>(), &GraphicClassOf<TPSDGraphic>(),
             &GraphicClassOf<TTargaGraphic>(), &GraphicClassOf<TTIFFGraphic>(), &GraphicClassOf<TSGIGraphic>(),
             &GraphicClassOf<TPCXGraphic>(), &GraphicClassOf<TAutodeskGraphic>(), &GraphicClassOf<TPCDGraphic>(),
             &GraphicClassOf<TPPMGraphic>(), &GraphicClassOf<TCUTGraphic>(), &GraphicClassOf<TRLAGraphic>() })
        list.UnregisterFileFormat("", *reader);
    // Only "rle" and "dib" are removed. The bitmap class had three uses ("bmp", "rle", "dib"), so
    // it keeps one and stays listed.
    list.UnregisterFileFormat("rle", GraphicClassOf<TBitmap>());
    list.UnregisterFileFormat("dib", GraphicClassOf<TBitmap>());
    // The list's end removes the classes left: the platform's own and the EPS reader.
    TheFileFormatList.reset();
}
