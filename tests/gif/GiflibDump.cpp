// giflib-dump IN...: the frames of a GIF as giflib's DGifSlurp reads them, in the text form GifDecodeTest
// compares. With several files each dump follows a line "file NAME", and a file giflib refuses prints
// "refused" (after giflib's message) in its place.
#include <gif_lib.h>

#include <cstdio>

static int Dump(const char* name)
{
    int error = 0;
    GifFileType* gif = DGifOpenFileName(name, &error);
    if (gif == nullptr) {
        std::fprintf(stderr, "open: %s\n", GifErrorString(error));
        return 1;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        std::fprintf(stderr, "slurp: %s\n", GifErrorString(gif->Error));
        DGifCloseFile(gif, &error);
        return 1;
    }
    std::printf("screen %d %d\n", gif->SWidth, gif->SHeight);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        const GifImageDesc& d = image.ImageDesc;
        std::printf("frame %d %d %d %d %d\n", d.Left, d.Top, d.Width, d.Height, d.Interlace ? 1 : 0);
        const ColorMapObject* map = d.ColorMap;
        std::printf("map %d", map ? map->ColorCount : 0);
        for (int c = 0; map && c < map->ColorCount; ++c)
            std::printf(" %02x%02x%02x", map->Colors[c].Red, map->Colors[c].Green, map->Colors[c].Blue);
        GraphicsControlBlock gcb;
        int transparent = -1;
        if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK)
            transparent = gcb.TransparentColor;
        std::printf("\ntransparent %d\npixels", transparent);
        for (long p = 0; p < long(d.Width) * d.Height; ++p)
            std::printf(" %d", image.RasterBits[p]);
        std::printf("\n");
    }
    DGifCloseFile(gif, &error);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    if (argc == 2)
        return Dump(argv[1]);
    for (int i = 1; i < argc; ++i) {
        std::printf("file %s\n", argv[i]);
        std::fflush(stdout);
        if (Dump(argv[i]) != 0)
            std::printf("refused\n");
    }
    return 0;
}
