// The raster readers' extensions in the picture-format registry, with the descriptions the format list gives.
#include "RasterFormats.h"

namespace {

struct TRasterFormat {
    const char* Extension;
    const char* Description;
    const TGraphicClass& (*GraphicClass)();
};

const TRasterFormat RasterFormatTable[] = {
    { "tiff", "Macintosh TIFF images", GraphicClassOf<TTIFFGraphic> },
    { "tif", "PC TIF images", GraphicClassOf<TTIFFGraphic> },
    { "fax", "GFI fax images", GraphicClassOf<TTIFFGraphic> },
    { "eps", "Encapsulated Postscript images", GraphicClassOf<TEPSGraphic> },
    { "win", "Truevision images", GraphicClassOf<TTargaGraphic> },
    { "vst", "Truevision images", GraphicClassOf<TTargaGraphic> },
    { "vda", "Truevision images", GraphicClassOf<TTargaGraphic> },
    { "tga", "Truevision images", GraphicClassOf<TTargaGraphic> },
    { "icb", "Truevision images", GraphicClassOf<TTargaGraphic> },
    { "pcx", "ZSoft Paintbrush images", GraphicClassOf<TPCXGraphic> },
    { "pcc", "ZSoft Paintbrush images", GraphicClassOf<TPCXGraphic> },
    { "scr", "Word 5.x screen capture images", GraphicClassOf<TPCXGraphic> },
    { "sgi", "SGI true color images", GraphicClassOf<TSGIGraphic> },
    { "rgba", "SGI true color images with alpha", GraphicClassOf<TSGIGraphic> },
    { "rgb", "SGI true color images", GraphicClassOf<TSGIGraphic> },
    { "bw", "SGI black/white images", GraphicClassOf<TSGIGraphic> },
    { "ppm", "Portable pixel map images", GraphicClassOf<TPPMGraphic> },
    { "pgm", "Portable gray map images", GraphicClassOf<TPPMGraphic> },
    { "pbm", "Portable bitmap images", GraphicClassOf<TPPMGraphic> },
    { "cel", "Autodesk images", GraphicClassOf<TAutodeskGraphic> },
    { "pic", "Autodesk images", GraphicClassOf<TAutodeskGraphic> },
};

} // namespace

void RegisterRasterFormats()
{
    for (const TRasterFormat& f : RasterFormatTable)
        TPicture::RegisterFileFormat(f.Extension, f.Description, f.GraphicClass());
}

void UnregisterRasterFormats()
{
    TPicture::UnregisterGraphicClass(GraphicClassOf<TTIFFGraphic>());
    TPicture::UnregisterGraphicClass(GraphicClassOf<TEPSGraphic>());
    TPicture::UnregisterGraphicClass(GraphicClassOf<TTargaGraphic>());
    TPicture::UnregisterGraphicClass(GraphicClassOf<TPCXGraphic>());
    TPicture::UnregisterGraphicClass(GraphicClassOf<TSGIGraphic>());
    TPicture::UnregisterGraphicClass(GraphicClassOf<TPPMGraphic>());
    TPicture::UnregisterGraphicClass(GraphicClassOf<TAutodeskGraphic>());
}
