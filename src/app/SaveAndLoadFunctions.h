#pragma once

// The open-fit-show routines: each loads CurrentFile with its format's picture class, records the original
// size, fits it to the scroll box by the current scale mode and puts the result into the picture view.
// They work on the viewer's unit variables and raise the picture class's exception on a failed load.

#include "FitRules.h"
#include "Types.h"

// The fit size of a width x height picture in the scroll box, by ImageScale (ImageScaleFullScr in full screen).
TFitSize CalcFitSize(int Width, int Height);
// The top-left that centres a width x height view in the scroll box; scrolls the box back to its origin.
TPoint CalcImageOrigin(int Width, int Height);

void ShowBmpFile();
void ShowJpegFile();
void ShowGifFile();
void ShowMetafileFile();
void ShowIconFile();
void ShowPsdFile();
void ShowPngFile();
void ShowTargaFile();
void ShowTiffFile();
void ShowPddFile();
void ShowPspFile();
void ShowPcxFile();
void ShowSgiFile();
void ShowCutFile();
void ShowPpmFile();
void ShowWbmpFile();

// Stops and frees the GIF being shown, if any.
void FreeAnimatedGif();
