#pragma once

// Registers every picture class the program reads with the picture-format registry.
// Called once at start by the viewer and by the tools; safe to call again.
void RegisterAllFormats();
// Removes them again, as the codec units do at program end.
void UnregisterAllFormats();
