#include "Settings.h"

TSettingsForm* SettingsForm = nullptr;
