#pragma once

// What a picture file's headers tell about it without decoding its pixels: the size the viewer loads it at and,
// for a GIF file, its frame count and format version.

#include <string>

struct TPictureFacts {
    int Width = 0;
    int Height = 0;
    int GifFrames = 0;
    int GifVersion = -1; // 0 unknown, 1 87a, 2 89a; -1 for other formats
};

// Reads the facts of a file through the picture class registered for its extension. Headers that the class would
// refuse, and sizes no picture can be loaded at, raise as a load does; so does an unknown extension. A file whose
// pixel data is damaged or cut short still gives the facts its headers state.
TPictureFacts ReadPictureFacts(const std::string& fileName);
