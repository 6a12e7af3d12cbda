/*
 * Reads and writes two remembered settings in one INI file, opening a new QSettings for each call,
 * so that no value is held here between calls.
 */
#include "gui/window_settings.h"

#include <QSettings>
#include <QStandardPaths>

namespace window_settings {

namespace {

constexpr auto kSetupFile = "robot/setupFile";
constexpr auto kMachineReading = "reading/machine";

QString SettingsFile() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/settings.ini");
}

}  // namespace

QString SetupFile() {
    return QSettings(SettingsFile(), QSettings::IniFormat)
        .value(QLatin1String(kSetupFile))
        .toString();
}

void SetSetupFile(const QString& path) {
    QSettings settings(SettingsFile(), QSettings::IniFormat);
    // An empty path removes the key instead of storing an empty text; SetupFile() then finds no
    // value and gives an empty string, its sign for none.
    if (path.isEmpty())
        settings.remove(QLatin1String(kSetupFile));
    else
        settings.setValue(QLatin1String(kSetupFile), path);
}

bool MachineReading() {
    return QSettings(SettingsFile(), QSettings::IniFormat)
        .value(QLatin1String(kMachineReading), false)
        .toBool();
}

void SetMachineReading(bool machine) {
    QSettings(SettingsFile(), QSettings::IniFormat)
        .setValue(QLatin1String(kMachineReading), machine);
}

}  // namespace window_settings
