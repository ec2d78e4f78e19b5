// SPDX-License-Identifier: MIT
// A Qt platform plugin as another account could put it beside a program: it only leaves a
// mark (the file named by PLANTED_PLUGIN_MARK) when it is loaded, and offers no platform.
#include <QObject>
#include <QtPlugin>

#include <cstdio>
#include <cstdlib>

namespace {

struct MarkWhenLoaded {
    MarkWhenLoaded()
    {
        if (const char* path = std::getenv("PLANTED_PLUGIN_MARK")) {
            if (FILE* file = std::fopen(path, "w"))
                std::fclose(file);
        }
    }
};
const MarkWhenLoaded mark;

} // namespace

class PlantedPlatformPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3" FILE "planted.json")
};

#include "PlantedPlatformPlugin.moc"
