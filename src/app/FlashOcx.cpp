#include "FlashOcx.h"

#include <cstdio>

namespace {
TFlashProbe Probe;

bool BuiltInProbe(TFlashVersion& version)
{
    version = EmbeddedFlashVersion;
    return true;
}
} // namespace

TFlashProbe SetFlashProbe(TFlashProbe probe)
{
    TFlashProbe old = std::move(Probe);
    Probe = std::move(probe);
    return old;
}

std::string FlashVersionToStr(const TFlashVersion& version)
{
    if (version.Major == -1 || version.Minor == -1 || version.Release == -1 || version.Build == -1)
        return "undefined";
    char text[64];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", version.Major, version.Minor, version.Release, version.Build);
    return text;
}

bool GetFlashOcxVersion(TFlashVersion& version)
{
    version = TFlashVersion {};
    TFlashVersion found;
    if (!(Probe ? Probe(found) : BuiltInProbe(found)))
        return false;
    version = found;
    return true;
}

bool EnsureFlashOcx()
{
    // Another version needs no installing here: the built-in player plays either way, so only an absent
    // player is a failure.
    return GetFlashOcxVersion(InstalledFlashVersion);
}
