#include "gui/window_settings.h"

#include <QSettings>
#include <QStandardPaths>

namespace window_settings {

namespace {

constexpr auto kSetupFile = "robot/setupFile";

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
    if (path.isEmpty())
        settings.remove(QLatin1String(kSetupFile));
    else
        settings.setValue(QLatin1String(kSetupFile), path);
}

}  // namespace window_settings
