// What the window remembers between runs, in one file in the user's configuration folder
// (QStandardPaths::AppConfigLocation, so that tests in QStandardPaths' test mode use their own).
#pragma once

#include <QString>

namespace window_settings {

// The robot setup file last used; empty for none.
QString SetupFile();
void SetSetupFile(const QString& path);

// Whether the G-code is read as a machine reads it ("Read as a machine"); off at first.
bool MachineReading();
void SetMachineReading(bool machine);

}  // namespace window_settings
