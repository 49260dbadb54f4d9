#pragma once

// The player check at start. The movie player is built into the program: it stands in for the control of
// EmbeddedFlashVersion, so there is nothing to write into a system folder or register.

#include "Main_Form.h"

#include <functional>
#include <string>

// Finds the player and its version; false when there is none. The built-in probe reports the embedded version.
using TFlashProbe = std::function<bool(TFlashVersion& version)>;
// Replaces the probe (tests); an empty one restores the built-in probe. Returns the previous one.
TFlashProbe SetFlashProbe(TFlashProbe probe);

// "undefined" when any part is -1, else "major.minor.release.build".
std::string FlashVersionToStr(const TFlashVersion& version);
// All parts -1, then the probe's answer.
bool GetFlashOcxVersion(TFlashVersion& version);
// Records InstalledFlashVersion. True for the embedded version, and for another version while a player is
// present; false when no player can be had.
bool EnsureFlashOcx();
